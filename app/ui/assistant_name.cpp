/*
 * Keeps one global function pointer, without which the assistant's name is an empty string.
 */
#include "ui/assistant_name.h"

namespace {
AssistantNameSource g_source = nullptr;
}

QString assistantNameIn(const QString& grammaticalCase)
{
    return g_source ? g_source(grammaticalCase) : QString();
}

void setAssistantNameSource(AssistantNameSource source)
{
    g_source = source;
}

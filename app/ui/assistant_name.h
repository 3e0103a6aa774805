#pragma once
// The assistant's name for the kit's texts. The persona lives above the kit, so it installs itself as
// the source when it is first used.
#include <QtCore/QString>

// The assistant's name declined in a grammatical case ("nom", "gen", …); empty without a source.
QString assistantNameIn(const QString& grammaticalCase);

using AssistantNameSource = QString (*)(const QString& grammaticalCase);
void setAssistantNameSource(AssistantNameSource source);

#include "main.h"

#include <kit/engine.h>

#include <QtWidgets/QLabel>

void dorvo_entry_main(kit::Engine* engine)
{
    auto* label = new QLabel(QStringLiteral("Dorvo"));
    label->setObjectName(QStringLiteral("placeholderRoot"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { background: #101014; color: #e8e8ee; font-size: 28px; }"));
    engine->viewController()->setRootView(label);
}

// This host starts only main; the secondary entries exist for hosts that do.
void dorvo_entry_assistMain(kit::Engine*) { }
void dorvo_entry_wakeMain(kit::Engine*) { }
void dorvo_entry_alarmMain(kit::Engine*) { }

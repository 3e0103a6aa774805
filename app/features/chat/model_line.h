#pragma once
// The line under the composer: the model that answers and how much of the usage limits is left.
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

#include <optional>

class ChatScreenState;

// The current model's label from a settings document, cut before its first " — "; none when the
// current model is not listed or has no label.
std::optional<QString> modelLabel(const QJsonObject& settings);
// The label with what the usage reply says is left of each limit.
QString modelLineWithUsage(const QString& label, const QJsonObject& usage);

// Reads the settings, then the day's usage (both through the disk copy), and sets the line on the
// chat state while it lives. Never fails: a failed settings read keeps the line, a failed usage read the
// bare label.
QCoro::Task<void> loadModelLine(QPointer<ChatScreenState> state);

#pragma once
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

// The chat, kept across runs in "chat_current.txt": the id, "\n", the title.
class CurrentChat {
public:
    // (id, title); none for a missing or unreadable file or an empty first line.
    static QCoro::Task<std::optional<std::pair<QString, QString>>> read();
    // Replaces the file; a failure is only logged, the chat still works without it.
    static QCoro::Task<void> save(QString id, QString title);
};

#pragma once
// The chat the user last had open, kept across runs in "chat_current.txt": the id, "\n", the title.
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class CurrentChat {
public:
    // (id, title); none for a missing or unreadable file or an empty first line.
    static QCoro::Task<std::optional<std::pair<QString, QString>>> read();
    // Replaces the file; a failure is only logged, the chat still works without it.
    static QCoro::Task<void> save(QString id, QString title);
};

#pragma once
#include "base/attachment.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A failed outbox update: the folder or the file could not be read or written, or a record was
// malformed. Nothing of the file was lost when it is thrown.
class OutboxError : public std::runtime_error {
public:
    explicit OutboxError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
};

// One chat message waiting for delivery. Its cid stays the same across every attempt so that the
// server can drop repeats.
struct Queued {
    explicit Queued(QString text, QList<Attachment> att = {}, QString chat = QStringLiteral("main"),
        std::optional<QString> cid = {}, std::optional<int> sendStatus = {});

    QString text;
    QList<Attachment> att;
    QString chat;
    QString cid;
    // The HTTP status of the last refused delivery attempt.
    std::optional<int> sendStatus;

    // 12 random bytes from the system's secure source as 24 lower-case hex digits.
    static QString newCid();
    // FNV-1a over the UTF-8 of `text`, every step cut to 63 bits, as 16 hex digits: a record
    // written without a cid gets the same one on every read.
    static QString _stableCid(const QString& text);

    // "chat" only outside the main chat, "send_status" only when set.
    QJsonObject toJson() const;
    // Any JSON value; a value that is not an object is a message with that text. Throws
    // OutboxError when an element of "att" is not an object.
    static Queued fromJson(const QJsonValue& value);

    bool operator==(const Queued&) const = default;
};

// The file "offline/outbox.json": a JSON list of queued messages, oldest first. Messages leave it
// only through `remove`. The list is read from the file once and then kept in memory, so a change
// costs one atomic write of the file and no read; a file changed by anyone else is read again.
// Changes run one after another in the order they were asked.
class Outbox : public QObject {
    Q_OBJECT
public:
    // The holder of the size notifier.
    static Outbox& instance();
    // How many messages are queued; known after the first read or update of the run.
    int size() const { return m_size; }

    // Every message, oldest first; an empty list when the file is missing. Of an unreadable file,
    // the entries that still read (the size is left as it was when none do). Not ordered with
    // updates: it may see the file between two of them.
    static QCoro::Task<QList<Queued>> read();
    static QCoro::Task<std::optional<Queued>> first();
    static QCoro::Task<void> add(Queued message);
    // Puts `message` in place of the first one with its cid; no such message changes nothing.
    static QCoro::Task<void> replace(Queued message);
    // Drops every message with `cid`.
    static QCoro::Task<void> remove(QString cid);

    // Where the file lives; empty when the offline folder cannot be made.
    static QCoro::Task<QString> filePath();

    // The last time an unreadable file was set aside: how many entries could not be read and where
    // the old file is. Handed out once, so the user is told once.
    struct Rescue {
        int unreadable = 0;
        QString aside;
    };
    std::optional<Rescue> takeRescue();

    // Tests: forget the size and the list kept in memory. Pending updates keep running.
    void resetForTesting();
    // Tests: what flushes a written file to the device (fsync; null restores it). Runs on the storage thread.
    static void setSyncForTesting(int (*sync)(int fd));

Q_SIGNALS:
    void sizeChanged(int size);
    // An unreadable file was set aside; takeRescue() tells what happened.
    void rescued();

private:
    Outbox() = default;
    // Edits the list and, beside it, each message's JSON text, so a write encodes only what changed.
    using Change = std::function<void(QList<Queued>& list, QList<QByteArray>& records)>;
    static QCoro::Task<void> _update(Change change);
    static QCoro::Task<void> _step(Change change);
    void setSize(int size);

    int m_size = 0;
    std::optional<Rescue> m_rescue;
};

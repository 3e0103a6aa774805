#pragma once
// The focus session store: the current session, the queue of cancels and finishes for the server and
// the last known session ids, all in "web_focus.json" under the application-support folder. Every
// change is one read, change and write of that file, one after another, so the session survives
// restarts and nothing queued is lost.
#include "base/one_shot.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>

class QTimer;

// A change notifier holding one JSON value (the session, the server's reply, the delivered ids).
// Every set notifies, as a fresh value does.
class FocusValue : public QObject {
    Q_OBJECT
public:
    explicit FocusValue(QJsonValue initial, QObject* parent = nullptr);
    const QJsonValue& value() const { return m_value; }
    QJsonObject object() const { return m_value.toObject(); }
    QStringList ids() const;
    void setValue(QJsonValue value);

Q_SIGNALS:
    void changed();

private:
    QJsonValue m_value;
};

// A change of the store that could not run: the file could not be read or written.
class FocusStoreError : public std::runtime_error {
public:
    explicit FocusStoreError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
};

class BrowserFocus : public QObject {
    Q_OBJECT
public:
    // The instant in ms since the epoch.
    using Clock = std::function<qint64()>;

    // The three notifiers belong to the caller and must outlive the store.
    BrowserFocus(FocusValue* state, FocusValue* server, FocusValue* delivered, QObject* parent = nullptr);
    ~BrowserFocus() override;

    // "pause", "resume", "end" or "cancel" on the current session; any other method only settles.
    QCoro::Task<void> call(QString method);
    // Stores a new running session; false when one exists or the id was used before. The start post
    // follows on its own and its failure is ignored.
    QCoro::Task<bool> start(QJsonObject record, int minutes, qint64 startMs);
    // Queues the finish of an ended session.
    QCoro::Task<void> answer(QString outcome, bool closed, QStringList closedRefs);
    // Takes over the server's running session, and drops a local one the server already lists as done.
    QCoro::Task<void> adopt(QJsonValue active, QJsonArray today);
    // The session after settling.
    QCoro::Task<QJsonObject> refresh();
    // One send round of the queue; true when a retry is wanted.
    QCoro::Task<bool> flush();

    // Where the store lives; empty without an application-support folder.
    static QString filePath();
    // The metadata of a session, in the order the server reads it, and the finish record.
    static QByteArray metadataJson(const QJsonObject& session, const QJsonObject& extra = {});
    // A record written as JSON text with the metadata keys first, in their order.
    static QByteArray orderedJson(const QJsonObject& record);
    // An instant as "yyyy-MM-dd'T'HH:mm" in the zone, or device-local when the zone is unknown or null.
    static QString civilTime(qint64 ms, const QJsonValue& zone);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    qint64 now() const;

private:
    using Operation = std::function<QJsonValue(QJsonObject&)>;
    // One read, change and write of the file after the changes before it; the operation's result.
    QCoro::Task<QJsonValue> change(Operation operation);
    QCoro::Task<QJsonValue> step(Operation operation);
    void apply(const QJsonObject& store);
    void settle(QJsonObject& store) const;
    void endAt(QJsonObject& store, qint64 at) const;
    static void enqueue(QJsonObject& store, const QString& operation, const QJsonObject& record);
    static bool storeSession(QJsonObject& store, const QJsonObject& session);
    QJsonObject buildSession(const QJsonObject& source, qint64 startMs, qint64 minutes) const;
    QCoro::Task<void> postStart(QJsonObject session);

    QPointer<FocusValue> m_state;
    QPointer<FocusValue> m_server;
    QPointer<FocusValue> m_delivered;
    QTimer* m_endTimer;
    // The last turn of the start chain; a new turn waits for it. Changes of the store are ordered
    // by the storage lock.
    OneShot m_startTail;
    Clock m_clock;
};

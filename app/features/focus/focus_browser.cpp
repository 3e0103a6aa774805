/*
 * Keeps the focus session and its unsent server messages in one JSON file and moves them through
 * their states. Each public change is a function that edits the store object in memory; change()
 * runs it under the storage lock, step() reads the file, applies the edit and writes the file when
 * its text differs, and apply() then publishes the session and sets the end timer. A session goes
 * from running or paused to ended, and is then replaced by a queued cancel or finish. flush()
 * sends that queue once the start posts asked before it are through, and removes an entry only
 * after the server has answered it.
 */
#include "features/focus/focus_browser.h"

#include "api.h"
#include "base/app_paths.h"
#include "base/async.h"
#include "base/state_file.h"
#include "calendar.h"
#include "calendar_projection.h"
#include "format.h"
#include "offline.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimeZone>
#include <QtCore/QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcFocus, "dorvo.focus")

// Arguments of a coroutine call inside co_await are always named values here: GCC 12 destroys such
// temporaries twice.
namespace {

// Length of the list of recent session ids, newest last. storeSession() refuses an id found there,
// so a session that was finished or cancelled here does not come back from an older server reply.
constexpr int kKnownIds = 20;

const QString kSession = QStringLiteral("session");
const QString kQueue = QStringLiteral("queue");
const QString kKnown = QStringLiteral("known");
const QString kStatus = QStringLiteral("status");
const QString kRunning = QStringLiteral("running");
const QString kPaused = QStringLiteral("paused");
const QString kEnded = QStringLiteral("ended");
const QString kId = QStringLiteral("id");
const QString kOperation = QStringLiteral("operation");
const QString kRecord = QStringLiteral("record");
const QString kCancel = QStringLiteral("cancel");
const QString kFinish = QStringLiteral("finish");

QJsonObject idleSession()
{
    return QJsonObject { { kStatus, QStringLiteral("idle") } };
}

// A missing or unusable number reads as 0 instead of failing. A running session without "endAt"
// therefore counts as past its end at the next settle().
qint64 number(const QJsonObject& object, const QString& key)
{
    return integerOf(object.value(key)).value_or(0);
}

// Stands in the idle object when no session is stored. That object is for readers only and is not
// written to the file, so changes test for the "session" key itself.
QJsonObject sessionOf(const QJsonObject& store)
{
    const QJsonValue session = store.value(kSession);
    return session.isObject() ? session.toObject() : idleSession();
}

// QJsonObject keeps its keys sorted, so equal stores give equal text. step() relies on this to
// tell whether anything changed.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compactValue(const QJsonValue& value)
{
    // A lone value is written through a one-element list, without its brackets.
    const QByteArray list = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    // For the text abc the list is ["abc"], 7 bytes; taking 5 bytes from index 1 leaves "abc" with
    // its quotes.
    return list.mid(1, list.size() - 2);
}

// What a read of the store found; `text` is the JSON text of what was decoded.
struct Read {
    QJsonObject store;
    // Written again from the decoded object, not taken from the file's bytes, so other spacing or
    // key order in the file does not count as a change.
    QByteArray text;
};

// A store that does not decode to an object is moved aside with its bytes, so focus goes on empty
// instead of refusing every change for good.
Read readForChange(const QString& path)
{
    Read out;
    // The text of an empty store, "{}", so an operation that leaves an empty store alone creates
    // no file.
    out.text = compact(out.store);
    QFile file(path);
    // One too large was set aside: focus goes on empty.
    if (!file.exists() || !stateFileFits(path))
        return out;
    // Failing to open or read throws instead of going on empty: the file may be intact, and an
    // empty store would be written over it.
    if (!file.open(QIODevice::ReadOnly))
        throw FocusStoreError(file.errorString());
    // Reads one byte past the limit, so a file that grew after the size check shows as too large
    // below instead of passing as a complete text.
    const QByteArray bytes = file.read(kStateFileLimit + 1);
    if (file.error() != QFileDevice::NoError)
        throw FocusStoreError(file.errorString());
    // Closed before the file may be moved aside, since Windows can refuse to rename an open file.
    file.close();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (bytes.size() <= kStateFileLimit && error.error == QJsonParseError::NoError && doc.isObject()) {
        out.store = doc.object();
        out.text = compact(out.store);
        return out;
    }
    // If the bytes could not be kept elsewhere the change fails, because step() would otherwise
    // overwrite them.
    if (setAsideDamaged(path).isEmpty())
        throw FocusStoreError(QStringLiteral("cannot set the unreadable focus store aside"));
    return out;
}

// A plain read for a send round: an unreadable file has nothing to send (the next change sets it aside).
QJsonObject readQuietly(const QString& path)
{
    // Read without the storage lock. The result is a snapshot, and entries queued after it wait
    // for a later round.
    const std::optional<QByteArray> bytes = readStateFile(path);
    const QJsonDocument doc = bytes ? QJsonDocument::fromJson(*bytes) : QJsonDocument();
    return doc.isObject() ? doc.object() : QJsonObject {};
}

// The part shared by the start post and the finish record. Six keys are always present, as null
// when the session lacks them; "spheres" and "tasks" appear only when they are arrays.
QJsonObject metadata(const QJsonObject& session)
{
    QJsonObject out;
    for (const char* key : { "id", "task", "sphere", "source", "ref", "timezone" })
        out.insert(QLatin1String(key),
            session.value(QLatin1String(key)).isUndefined() ? QJsonValue(QJsonValue::Null)
                                                            : session.value(QLatin1String(key)));
    for (const char* key : { "spheres", "tasks" }) {
        if (session.value(QLatin1String(key)).isArray())
            out.insert(QLatin1String(key), session.value(QLatin1String(key)));
    }
    const qint64 start = number(session, QStringLiteral("start"));
    out.insert(QStringLiteral("start"), BrowserFocus::civilTime(start, session.value(QStringLiteral("timezone"))));
    // The start goes out twice: 90000 ms in UTC gives "1970-01-01T00:01" as "start" and
    // "1970-01-01T00:01:30.000Z" here. The first loses the seconds and can be ambiguous when
    // clocks go back; this one names the exact instant.
    out.insert(QStringLiteral("start_at"),
        QDateTime::fromMSecsSinceEpoch(start, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'")));
    return out;
}

// The one refusal that must not hold back later entries: the server will never take this record.
bool refusedForGood(const ApiError& error)
{
    // The "busy:" prefix outweighs the status code: even with a 4xx code the entry is kept for a
    // retry and not skipped.
    if (error.error.startsWith(QLatin1String("busy:")))
        return false;
    // 401, 408 and 429 are left out because the same record can still be accepted later, after a
    // sign-in or a wait. A 400 or 404 will not change by sending again.
    return error.code >= 400 && error.code <= 499 && error.code != 401 && error.code != 408 && error.code != 429;
}

// Together with refusedForGood() this sorts a failure three ways: 503 asks for a retry, 400 skips
// the entry, and 401 does neither, which ends the round.
bool wantsRetry(const ApiError& error)
{
    return error.error.startsWith(QLatin1String("busy:")) || error.code >= 500;
}

} // namespace

// ---- FocusValue -------------------------------------------------------------------------------

FocusValue::FocusValue(QJsonValue initial, QObject* parent)
    : QObject(parent)
    , m_value(std::move(initial))
{
}

// A value that is not an array gives an empty list, and an entry that is not a string gives an
// empty text.
QStringList FocusValue::ids() const
{
    QStringList out;
    for (const QJsonValue& id : m_value.toArray())
        out.append(id.toString());
    return out;
}

// The value is stored before the signal, so receivers already read the new one. Equal values
// notify too; a caller that wants quiet compares first, as apply() does.
void FocusValue::setValue(QJsonValue value)
{
    m_value = std::move(value);
    Q_EMIT changed();
}

// ---- BrowserFocus -------------------------------------------------------------------------------

BrowserFocus::BrowserFocus(FocusValue* state, FocusValue* server, FocusValue* delivered, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_server(server)
    , m_delivered(delivered)
    , m_endTimer(new QTimer(this))
{
    // Nothing runs yet, so the first turn of the start chain goes at once.
    m_startTail.fire();
    // One shot only: apply() sets it again after each change, for whatever deadline the session
    // then has.
    m_endTimer->setSingleShot(true);
    // The timer changes nothing itself. refresh() runs settle() under the lock, and that ends the
    // session.
    connect(m_endTimer, &QTimer::timeout, this, [this] { detach(refresh(), "settling the focus session"); });
}

BrowserFocus::~BrowserFocus() = default;

// The end check, the pause instants and the timer's remaining time all come from here, so a clock
// that is set moves them together. The timer itself still counts real time.
qint64 BrowserFocus::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QString BrowserFocus::filePath()
{
    const QString dir = appSupportDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/web_focus.json");
}

// Seconds are cut off, not rounded: 0 and 59999 ms in "Europe/Berlin" both give
// "1970-01-01T01:00". A zone name Qt does not know is treated like a missing one.
QString BrowserFocus::civilTime(qint64 ms, const QJsonValue& zone)
{
    const QString pattern = QStringLiteral("yyyy-MM-ddTHH:mm");
    if (zone.isString()) {
        const QTimeZone tz(zone.toString().toUtf8());
        if (tz.isValid())
            return QDateTime::fromMSecsSinceEpoch(ms, tz).toString(pattern);
    }
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(pattern);
}

// QJsonObject would write its keys sorted by name, so the text is put together by hand. A record
// with "outcome", "task", "zz" and "id" comes out as id, task, outcome, zz. The order holds for
// the top level only; objects inside "tasks" keep Qt's sorted order.
QByteArray BrowserFocus::orderedJson(const QJsonObject& record)
{
    static const QStringList order { QStringLiteral("id"), QStringLiteral("task"), QStringLiteral("sphere"),
        QStringLiteral("source"), QStringLiteral("ref"), QStringLiteral("timezone"), QStringLiteral("spheres"),
        QStringLiteral("tasks"), QStringLiteral("start"), QStringLiteral("start_at"), QStringLiteral("minutes"),
        QStringLiteral("planned"), QStringLiteral("actual"), QStringLiteral("end"), QStringLiteral("outcome"),
        QStringLiteral("closed"), QStringLiteral("closed_refs") };
    QStringList keys;
    for (const QString& key : order) {
        if (record.contains(key))
            keys.append(key);
    }
    for (const QString& key : record.keys()) {
        if (!order.contains(key))
            keys.append(key);
    }
    QByteArray out("{");
    for (const QString& key : std::as_const(keys)) {
        // More than the opening brace means a pair was written before this one.
        if (out.size() > 1)
            out.append(',');
        out.append(compactValue(key)).append(':').append(compactValue(record.value(key)));
    }
    out.append('}');
    return out;
}

QByteArray BrowserFocus::metadataJson(const QJsonObject& session, const QJsonObject& extra)
{
    QJsonObject record = metadata(session);
    // Inserted after the metadata, so a key present in both takes the value from `extra`.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record.insert(it.key(), it.value());
    return orderedJson(record);
}

QCoro::Task<QJsonValue> BrowserFocus::change(Operation operation)
{
    // The lock's turn is taken at the call, so changes keep the order they were asked in.
    const QPointer<BrowserFocus> self(this);
    // The lock may come free only after the store is gone, hence the guarded pointer. step() runs
    // the operation before it first suspends, so an operation may use the `this` it captured;
    // everything else it needs must be captured by value.
    const auto run = [self, operation]() {
        if (!self)
            throw FocusStoreError(QStringLiteral("the focus store is gone"));
        return self->step(operation);
    };
    co_return co_await withStorageLock(run);
}

// The file comes first and the notifiers second: a failed write throws before apply(), so the
// screens do not show a session that the file lacks.
QCoro::Task<QJsonValue> BrowserFocus::step(Operation operation)
{
    const QString path = filePath();
    if (path.isEmpty())
        throw FocusStoreError(QStringLiteral("no application-support folder"));
    Read read = readForChange(path);
    const QJsonValue result = operation(read.store);
    const QByteArray text = compact(read.store);
    // An operation that changed nothing writes nothing, but apply() still runs. That is how a
    // refresh after a restart publishes the stored session and starts its timer.
    if (text != read.text) {
        QPointer<BrowserFocus> self(this);
        const QString json = QString::fromUtf8(text);
        const FileResult written = co_await writeAtomicString(path, json, true);
        if (!written.ok)
            throw FocusStoreError(written.error);
        // The store can be destroyed while the write is under way. The change is on disk by then,
        // so the result still counts, but the members may no longer be touched.
        if (!self)
            co_return result;
    }
    apply(read.store);
    co_return result;
}

void BrowserFocus::apply(const QJsonObject& store)
{
    const QJsonObject session = sessionOf(store);
    // setValue() notifies even for an equal value, and listeners such as the card rebuild their
    // view on it.
    if (m_state && m_state->object() != session)
        m_state->setValue(session);
    // Stopped in every case first, so a paused, ended or removed session is not settled by its old
    // deadline.
    m_endTimer->stop();
    if (session.value(kStatus).toString() == kRunning) {
        const qint64 left = std::max<qint64>(number(session, QStringLiteral("endAt")) - now(), 0);
        // QTimer takes an int of milliseconds, about 24.8 days. A longer wait is cut to that; on
        // firing, settle() finds the session still running and the timer is set again. A deadline
        // already past gives 0, so the session is settled at once.
        m_endTimer->start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
    }
}

void BrowserFocus::settle(QJsonObject& store) const
{
    const QJsonObject session = sessionOf(store);
    const qint64 end = number(session, QStringLiteral("endAt"));
    // Ended at its planned end, not at the current time: a 25-minute session started at 0 and
    // first looked at after 90 minutes ends at 1500000 ms and counts 25 minutes. A paused session
    // is left alone however late it is.
    if (session.value(kStatus).toString() == kRunning && now() >= end)
        endAt(store, end);
}

void BrowserFocus::endAt(QJsonObject& store, qint64 at) const
{
    QJsonObject session = sessionOf(store);
    // With start 0, 120000 ms of pauses and an end at 1500000 ms this is 1380000 / 60000 = 23
    // minutes.
    const double focused = double(at - number(session, QStringLiteral("start")) - number(session, kPaused)) / 60000.0;
    const qint64 actual = qint64(std::round(focused)); // halves away from zero
    // 30 seconds round to 1 minute and are kept; 29 seconds round to 0, and the session is
    // cancelled without asking how it went. An ended session stays in the store until it is
    // answered or cancelled.
    if (actual > 0) {
        session.insert(kStatus, kEnded);
        session.insert(QStringLiteral("endedAt"), at);
        session.insert(QStringLiteral("actual"), actual);
        store.insert(kSession, session);
    } else {
        enqueue(store, kCancel, QJsonObject { { kId, session.value(kId) } });
    }
}

// Queuing the record and removing the session are one edit of the store, so they reach the file in
// the same write.
void BrowserFocus::enqueue(QJsonObject& store, const QString& operation, const QJsonObject& record)
{
    QJsonArray queue = store.value(kQueue).toArray();
    queue.append(QJsonObject { { kOperation, operation }, { kRecord, record } });
    store.insert(kQueue, queue);
    store.remove(kSession);
}

bool BrowserFocus::storeSession(QJsonObject& store, const QJsonObject& session)
{
    QJsonArray known = store.value(kKnown).toArray();
    // The id check outlasts the session itself. The server may still report a session as active
    // while its cancel waits in the queue, and adopt() must not start it again.
    if (known.contains(session.value(kId)) || store.value(kSession).isObject())
        return false;
    store.insert(kSession, session);
    // Trimmed to 19 before the new id is added, so the list ends at 20 or fewer even if the file
    // held more. The oldest ids go first.
    while (known.size() > kKnownIds - 1)
        known.removeFirst();
    known.append(session.value(kId));
    store.insert(kKnown, known);
    return true;
}

// The source is either the start record or the server's running session; only the keys named here
// are taken over. For 25 minutes "endAt" is startMs + 1500000.
QJsonObject BrowserFocus::buildSession(const QJsonObject& source, qint64 startMs, qint64 minutes) const
{
    QJsonObject session;
    for (const char* key : { "id", "task", "sphere", "source", "ref" }) {
        const QJsonValue value = source.value(QLatin1String(key));
        session.insert(QLatin1String(key), value.isUndefined() ? QJsonValue(QJsonValue::Null) : value);
    }
    for (const char* key : { "spheres", "tasks" }) {
        if (source.value(QLatin1String(key)).isArray())
            session.insert(QLatin1String(key), source.value(QLatin1String(key)));
    }
    session.insert(kStatus, kRunning);
    session.insert(QStringLiteral("planned"), minutes);
    session.insert(QStringLiteral("start"), startMs);
    session.insert(QStringLiteral("endAt"), startMs + minutes * 60000);
    session.insert(kPaused, 0);
    // The zone is fixed when the session is built, so its start and end are later written in the
    // same zone even if the device has moved to another. A null zone is allowed and makes
    // civilTime() use the device's.
    QJsonValue zone = source.value(QStringLiteral("timezone"));
    if (zone.isUndefined() || zone.isNull()) {
        const std::optional<QString>& device = CalendarClock::instance().deviceZone();
        zone = device ? QJsonValue(*device) : QJsonValue(QJsonValue::Null);
    }
    session.insert(QStringLiteral("timezone"), zone);
    return session;
}

QCoro::Task<void> BrowserFocus::call(QString method)
{
    const Operation operation = [this, method](QJsonObject& store) -> QJsonValue {
        // Settled first, so a pause or resume that comes after the deadline meets an ended session
        // and changes nothing.
        settle(store);
        // Settling may itself have queued a cancel and removed a session too short to count.
        // Returning here keeps a "cancel" from queuing a second one.
        if (!store.value(kSession).isObject())
            return {};
        QJsonObject session = store.value(kSession).toObject();
        const QString status = session.value(kStatus).toString();
        const qint64 at = now();
        if (method == QLatin1String("pause") && status == kRunning) {
            session.insert(kStatus, kPaused);
            session.insert(QStringLiteral("pausedAt"), at);
            store.insert(kSession, session);
        } else if (method == QLatin1String("resume") && status == kPaused) {
            // A pause from 600000 to 900000 ms gives a gap of 300000, which moves "endAt" from
            // 1500000 to 1800000, so 15 minutes remain as before. A clock set back during the
            // pause counts as no gap.
            const qint64 gap = std::max<qint64>(at - number(session, QStringLiteral("pausedAt")), 0);
            session.insert(kStatus, kRunning);
            session.insert(QStringLiteral("endAt"), number(session, QStringLiteral("endAt")) + gap);
            // The word "paused" is both a status and the key of the total pause time in ms, which
            // endAt() subtracts.
            session.insert(kPaused, number(session, kPaused) + gap);
            store.insert(kSession, session);
        } else if (method == QLatin1String("end") && (status == kRunning || status == kPaused)) {
            // Ending from a pause counts up to the moment of pausing, because the pause still open
            // is not yet part of the total.
            endAt(store,
                status == kPaused ? number(session, QStringLiteral("pausedAt"))
                                  : std::min(at, number(session, QStringLiteral("endAt"))));
        } else if (method == kCancel) {
            // Works in any status, so an ended session can be discarded too. The server gets only
            // the id.
            enqueue(store, kCancel, QJsonObject { { kId, session.value(kId) } });
        }
        return {};
    };
    co_await change(operation);
}

QCoro::Task<bool> BrowserFocus::start(QJsonObject record, int minutes, qint64 startMs)
{
    const QJsonObject session = buildSession(record, startMs, minutes);
    const Operation operation = [session](QJsonObject& store) -> QJsonValue { return storeSession(store, session); };
    QPointer<BrowserFocus> self(this);
    const QJsonValue stored = co_await change(operation);
    if (!stored.toBool())
        co_return false;
    // Only a stored session is posted. The post joins the start chain at this call, before start()
    // returns, so a send round begun afterwards waits for it.
    if (self)
        detach(postStart(session), "focus start post");
    co_return true;
}

QCoro::Task<void> BrowserFocus::postStart(QJsonObject session)
{
    // Joins the start chain before the first suspension: a send round waits for every post asked before it.
    const OneShot before = std::exchange(m_startTail, OneShot());
    // Passes the turn on however this post ends. Without it a failed post would leave later posts
    // and send rounds waiting for good.
    const FireOnExit done(m_startTail);
    // Only locals are used from here on, as the store may be gone when the turn comes.
    QPointer<FocusValue> server(m_server);
    const OneShot::Wait turn = before.wait();
    co_await turn;
    // The stored session calls its length "planned", while the start post sends it as "minutes",
    // the key adopt() also reads from the server.
    const QByteArray body = metadataJson(
        session, QJsonObject { { QStringLiteral("minutes"), session.value(QStringLiteral("planned")) } });
    try {
        const QString path = QStringLiteral("/api/focus/start");
        const QJsonObject reply = co_await Api::instance().postJson(path, body);
        if (server)
            server->setValue(reply);
    } catch (...) {
        // Best effort: the finish record carries everything the server needs.
        qCDebug(lcFocus) << "the focus start post failed";
    }
}

QCoro::Task<void> BrowserFocus::answer(QString outcome, bool closed, QStringList closedRefs)
{
    const Operation operation = [outcome, closed, closedRefs](QJsonObject& store) -> QJsonValue {
        const QJsonObject session = sessionOf(store);
        // Only an ended session can be answered. The first answer removes it from the store, so a
        // second click finds none and queues no second finish.
        if (session.value(kStatus).toString() != kEnded)
            return {};
        QJsonObject record = metadata(session);
        record.insert(QStringLiteral("planned"), session.value(QStringLiteral("planned")));
        record.insert(QStringLiteral("actual"), session.value(QStringLiteral("actual")));
        record.insert(QStringLiteral("end"),
            civilTime(number(session, QStringLiteral("endedAt")), session.value(QStringLiteral("timezone"))));
        record.insert(QStringLiteral("outcome"), outcome);
        record.insert(QStringLiteral("closed"), closed);
        if (!closedRefs.isEmpty())
            record.insert(QStringLiteral("closed_refs"), QJsonArray::fromStringList(closedRefs));
        enqueue(store, kFinish, record);
        return {};
    };
    co_await change(operation);
}

QCoro::Task<void> BrowserFocus::adopt(QJsonValue active, QJsonArray today)
{
    const Operation operation = [this, active, today](QJsonObject& store) -> QJsonValue {
        settle(store);
        if (store.value(kSession).isObject()) {
            const QJsonValue id = store.value(kSession).toObject().value(kId);
            for (const QJsonObject& item : mapsOf(today)) {
                // The string test keeps two null ids from matching, which would drop a session the
                // server did not list.
                if (id.isString() && item.value(kId) == id) {
                    // Removed without queuing anything, since the server already has the result.
                    store.remove(kSession);
                    break;
                }
            }
        }
        // A local session still present here wins over the server's.
        if (!active.isObject() || store.value(kSession).isObject())
            return {};
        const QJsonObject server = active.toObject();
        // The exact instant is preferred; the civil "start" is only the fallback.
        std::optional<QDateTime> start = calendarInstant(server.value(QStringLiteral("start_at")));
        if (!start) {
            // A text without a zone is device-local here.
            const QDateTime parsed = QDateTime::fromString(str(server.value(QStringLiteral("start"))), Qt::ISODate);
            if (parsed.isValid())
                start = parsed;
        }
        const qint64 minutes = number(server, QStringLiteral("minutes"));
        // Missing minutes read as 0 and are turned away here with the other lengths below 5.
        if (!start || minutes < 5)
            return {};
        const QJsonObject session = buildSession(server, start->toMSecsSinceEpoch(), minutes);
        // A session whose time has run out is not taken over: started at 0 for 25 minutes, it is
        // refused from 1500000 ms on.
        if (now() < number(session, QStringLiteral("endAt")))
            storeSession(store, session);
        return {};
    };
    co_await change(operation);
}

// Waits its turn behind the changes asked before it, so the result already includes them.
QCoro::Task<QJsonObject> BrowserFocus::refresh()
{
    const Operation operation = [this](QJsonObject& store) -> QJsonValue {
        settle(store);
        return sessionOf(store);
    };
    const QJsonValue session = co_await change(operation);
    co_return session.toObject();
}

QCoro::Task<bool> BrowserFocus::flush()
{
    // No queued cancel or finish may overtake the start post of its session.
    const OneShot starts = m_startTail;
    QPointer<BrowserFocus> self(this);
    const OneShot::Wait turn = starts.wait();
    co_await turn;
    if (!self)
        co_return false;
    const QJsonArray queue = readQuietly(filePath()).value(kQueue).toArray();
    QJsonArray delivered;
    for (const QJsonObject& entry : mapsOf(queue)) {
        const QString operation = str(entry.value(kOperation));
        // The file names the endpoint: only the two known ones are ever asked for.
        if (operation != kCancel && operation != kFinish)
            continue;
        const QJsonObject record = entry.value(kRecord).toObject();
        QJsonObject reply;
        try {
            const QByteArray body = orderedJson(record);
            const QString path = QStringLiteral("/api/focus/") + operation;
            reply = co_await Api::instance().postJson(path, body);
        } catch (const ApiError& error) {
            // The round stops at the first such failure, so the later entries keep their order for
            // the retry.
            if (wantsRetry(error))
                co_return true;
            // A record the server refuses for good stays queued but holds back no later one.
            if (refusedForGood(error)) {
                qCWarning(lcFocus) << "the server refused a queued focus" << operation << error.code;
                continue;
            }
            // Reached for codes such as 401 or 429: the entry stays queued and no retry is asked
            // for.
            co_return false;
        } catch (...) {
            // Network failures come back through the back-online callback.
            co_return false;
        }
        // The entry leaves the file only after the reply. If the store goes away in between, the
        // entry is still queued and is sent again later.
        if (!self)
            co_return false;
        const QJsonValue id = record.value(kId);
        // The queue may have changed during the post, so the entry is looked up in the fresh store
        // by operation and id. Writing back the earlier snapshot would lose what was added
        // meanwhile.
        const Operation remove = [operation, id](QJsonObject& store) -> QJsonValue {
            QJsonArray kept;
            for (const QJsonValue& item : store.value(kQueue).toArray()) {
                const QJsonObject queued = item.toObject();
                if (!(queued.value(kOperation).toString() == operation
                        && queued.value(kRecord).toObject().value(kId) == id))
                    kept.append(item);
            }
            // Without this test a store without a queue would gain an empty one and be written for
            // nothing.
            if (store.contains(kQueue))
                store.insert(kQueue, kept);
            return {};
        };
        co_await change(remove);
        if (!self)
            co_return false;
        if (m_server)
            m_server->setValue(reply);
        if (operation == kFinish) {
            delivered.append(id);
            // The list grows finish by finish within the round. A round that delivers no finish
            // leaves the earlier list in place.
            if (m_delivered)
                m_delivered->setValue(delivered);
        }
    }
    // The end of the queue was reached. Entries refused for good may still be in it, but they ask
    // for no retry.
    co_return false;
}

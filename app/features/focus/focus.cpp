/*
 * Holds the app's one focus session behind static methods, which pass the work to two lazily made
 * parts: a `BrowserFocus` driver that works on the shared values, and a `FocusOutbox` that sends
 * by calling the driver's `flush`. Answering, cancelling and ending go through the driver first
 * and then flush the outbox. `sync` brings the server's view in through the driver's `adopt`.
 * Everything lives in one `Members` object made at first use.
 */
#include "features/focus/focus.h"

#include "api.h"
#include "base/async.h"
#include "format.h"
#include "l10n/l10n.h"
#include "theme.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QRandomGenerator>

#include <memory>

Q_LOGGING_CATEGORY(lcFocusCtl, "dorvo.focus.ctl")

namespace {

// The driver gets pointers to `state`, `server` and `delivered`, so this object must stay in place
// for as long as a driver made from it lives. `clock` and `retry` are kept here so that they can
// be set before the driver or the outbox exists.
struct Members {
    FocusValue state { QJsonObject { { QStringLiteral("status"), QStringLiteral("idle") } } };
    FocusValue server { QJsonObject {} };
    FocusValue delivered { QJsonArray {} };
    std::unique_ptr<BrowserFocus> browser;
    std::unique_ptr<FocusOutbox> outbox;
    BrowserFocus::Clock clock;
    std::chrono::milliseconds retry { 30000 };
};

// Made at first use and kept for the whole process (never destroyed at exit: rounds may still run).
Members*& slot()
{
    static Members* members = nullptr;
    return members;
}

Members& members()
{
    Members*& m = slot();
    if (!m)
        m = new Members;
    return *m;
}

QCoro::Task<bool> sendOutbox()
{
    // Looks the driver up at each send instead of holding on to one, so the outbox doesn't depend
    // on which was made first.
    co_return co_await FocusCtl::_browser().flush();
}

} // namespace

FocusValue& FocusCtl::state()
{
    return members().state;
}

FocusValue& FocusCtl::server()
{
    return members().server;
}

FocusValue& FocusCtl::_delivered()
{
    return members().delivered;
}

// Made on first use, with the stored clock applied before anyone can reach the driver.
BrowserFocus& FocusCtl::_browser()
{
    Members& m = members();
    if (!m.browser) {
        m.browser = std::make_unique<BrowserFocus>(&m.state, &m.server, &m.delivered);
        m.browser->setClock(m.clock);
    }
    return *m.browser;
}

FocusOutbox& FocusCtl::_outbox()
{
    Members& m = members();
    if (!m.outbox) {
        m.outbox = std::make_unique<FocusOutbox>([] { return sendOutbox(); });
        m.outbox->setRetryInterval(m.retry);
    }
    return *m.outbox;
}

QCoro::Task<void> FocusCtl::call(QString method, QJsonValue value)
{
    Q_UNUSED(value);
    co_await _browser().call(method);
    // Only these two methods are followed by a flush, and only after the driver has finished the
    // call.
    if (method == QLatin1String("cancel") || method == QLatin1String("end"))
        co_await _outbox().flushAfterEnqueue();
}

// Makes 12 characters: a fixed leading "a", then 11 drawn from the 36 lowercase letters and
// digits.
QString FocusCtl::_id()
{
    static const QLatin1String alphabet("abcdefghijklmnopqrstuvwxyz0123456789");
    QString id(QStringLiteral("a"));
    for (int i = 0; i < 11; ++i)
        id.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(alphabet.size()))]));
    return id;
}

// Builds the record a session starts from. With exactly one task, its source and ref move up to
// the record; with none or several, the record keeps "free" and a null ref. The sphere is the
// first one given, or "other"; `spheres` and `tasks` are left out when empty.
QJsonObject FocusCtl::_startRecord(const QString& title, const QStringList& spheres, const QList<QJsonObject>& tasks)
{
    const QJsonValue null(QJsonValue::Null);
    QJsonObject record {
        { QStringLiteral("id"), _id() },
        { QStringLiteral("task"), title },
        { QStringLiteral("sphere"), spheres.isEmpty() ? QStringLiteral("other") : spheres.first() },
        { QStringLiteral("source"), QStringLiteral("free") },
        { QStringLiteral("ref"), null },
    };
    if (tasks.size() == 1) {
        const QJsonValue source = tasks.first().value(QStringLiteral("source"));
        // A task without a source keeps the "free" set above.
        if (!source.isUndefined() && !source.isNull())
            record.insert(QStringLiteral("source"), source);
        const QJsonValue ref = tasks.first().value(QStringLiteral("ref"));
        // Inserting an undefined value would remove the key from the object, so a missing ref is
        // written as an explicit null. The task list below does the same for its three keys.
        record.insert(QStringLiteral("ref"), ref.isUndefined() ? null : ref);
    }
    if (!spheres.isEmpty())
        record.insert(QStringLiteral("spheres"), QJsonArray::fromStringList(spheres));
    if (!tasks.isEmpty()) {
        QJsonArray list;
        for (const QJsonObject& task : tasks) {
            QJsonObject item;
            for (const char* key : { "task", "source", "ref" }) {
                const QJsonValue v = task.value(QLatin1String(key));
                item.insert(QLatin1String(key), v.isUndefined() ? null : v);
            }
            list.append(item);
        }
        record.insert(QStringLiteral("tasks"), list);
    }
    return record;
}

QCoro::Task<bool> FocusCtl::start(QString title, int minutes, QStringList spheres, QList<QJsonObject> tasks)
{
    const QJsonObject record = _startRecord(title, spheres, tasks);
    BrowserFocus& browser = _browser();
    // The start time comes from the driver's own clock, so a clock set through `setClock` applies
    // here too.
    co_return co_await browser.start(record, minutes, browser.now());
}

QCoro::Task<void> FocusCtl::answer(QString outcome, bool closed, QStringList closedRefs)
{
    co_await _browser().answer(outcome, closed, closedRefs);
    // Must follow the driver's answer, so that what the answer queued is there to be sent.
    co_await _outbox().flushAfterEnqueue();
}

QCoro::Task<void> FocusCtl::sync()
{
    try {
        Api::GetOptions options;
        // The answer must come from the server, as a cached one could bring back an outdated
        // session.
        options.cached = false;
        const QString path = QStringLiteral("/api/focus");
        const QJsonObject reply = co_await Api::instance().get(path, options);
        // Stored before the check below, so `server` holds the latest reply even when its session
        // is not adopted.
        server().setValue(reply);
        const QJsonValue active = reply.value(QStringLiteral("active"));
        // An "active" that is neither an object nor null is not adopted.
        if (!active.isObject() && !active.isNull() && !active.isUndefined())
            co_return;
        // A missing or malformed "today" counts as an empty list and doesn't stop the adoption.
        const QJsonValue today = reply.value(QStringLiteral("today"));
        const QJsonArray list = today.isArray() ? today.toArray() : QJsonArray {};
        co_await _browser().adopt(active, list);
    } catch (...) {
        // A failure ends here with a debug line; callers of `sync` get no error and can't tell it
        // from success.
        qCDebug(lcFocusCtl) << "focus sync failed";
    }
}

void FocusCtl::startSync()
{
    // Returns without waiting for the sync to finish; `reconnect` and `setForeground` start their
    // work the same way.
    detach(sync(), "focus sync");
}

QCoro::Task<QJsonObject> FocusCtl::refresh()
{
    co_return co_await _browser().refresh();
}

void FocusCtl::reconnect()
{
    detach(_outbox().flush(), "focus flush");
}

void FocusCtl::setForeground(bool foreground)
{
    // The outbox learns of both directions; the session is refreshed only on the way to the
    // foreground.
    _outbox().setForeground(foreground);
    if (foreground)
        detach(FocusCtl::refresh(), "settling the focus session");
}

QCoro::Task<void> FocusCtl::setNudge(bool on)
{
    const QString method = QStringLiteral("setNudge");
    const QJsonValue value(on);
    co_await call(method, value);
}

void FocusCtl::resetForTesting()
{
    // A round of the old driver may still be in flight and needs its owner: the driver is left to end
    // quietly in the background, the store goes with its timers.
    Members*& m = slot();
    if (m) {
        if (m->outbox) {
            m->outbox->setForeground(false);
            m->outbox.release();
        }
        if (m->browser)
            m->browser.release()->deleteLater();
    }
    // The old `Members` is not deleted, because the old driver may still use its pointers into it.
    // Driver and outbox are made anew on next use.
    m = new Members;
}

void FocusCtl::setClock(BrowserFocus::Clock clock)
{
    // Kept for a driver made later; one that already exists is told as well. `setRetryInterval`
    // does the same for the outbox.
    members().clock = clock;
    if (members().browser)
        members().browser->setClock(std::move(clock));
}

void FocusCtl::setRetryInterval(std::chrono::milliseconds interval)
{
    members().retry = interval;
    if (members().outbox)
        members().outbox->setRetryInterval(interval);
}

// Drops empty texts and those equal to the item's own task, but keeps other repeats: own "A" with
// tasks A, B, "", B gives B, B.
QStringList _otherTasks(const QJsonObject& item)
{
    const QString own = str(item.value(QStringLiteral("task")));
    QStringList out;
    for (const QJsonObject& task : mapsOf(item.value(QStringLiteral("tasks")))) {
        const QString text = str(task.value(QStringLiteral("task")));
        if (!text.isEmpty() && text != own)
            out.append(text);
    }
    return out;
}

// The item's own task comes first, then the others in their order: "A" with tasks A and B reads "A
// · B".
QString _focusTitle(const QJsonObject& item)
{
    QStringList parts { str(item.value(QStringLiteral("task"))) };
    parts.append(_otherTasks(item));
    return parts.join(QStringLiteral(" · "));
}

QString _sphereName(const QString& key)
{
    // This key has its own text and must be caught before the general lookup by sphere.
    if (key == QLatin1String("growth"))
        return t()->focusGrowth();
    return Cat::sphere(key).name();
}

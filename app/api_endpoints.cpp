// The typed calls of each endpoint: thin layers over get and post.
#include "api.h"

#include "format.h"
#include "l10n/l10n.h"

#include <QtCore/QUrl>

using namespace std::chrono_literals;

namespace {

// A call that passes one of these limits replaces the ordinary write deadline for that request
// alone; both are far longer than the 25 s in Api::Timing::post.
constexpr std::chrono::milliseconds kTelegramDraftTimeout = 70s;
constexpr std::chrono::milliseconds kNameChatTimeout = 180s;

// Every query value is percent-encoded; a plain id reads the same either way, so cache keys of
// plain ids do not change.
QString encoded(const QString& value)
{
    // The percent-encoded form is pure ASCII, so reading it as Latin-1 loses nothing. For example
    // "a b&c" becomes "a%20b%26c"; left as it was, the "&" would start another query parameter.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Keeps the key in the body with an explicit null when there is no value. Optional fields that
// should be missing altogether are added with a separate insert instead, so the two styles are not
// interchangeable.
QJsonValue orNull(const std::optional<QString>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The text form of a JSON value: numbers without a fraction in plain digits, null as "".

// The list's items moved under the user: the caller reloads instead of editing the wrong item.
void requireItemKey(const QString& itemKey)
{
    // Runs before the body is built, so nothing is sent for an empty key. The callers are
    // coroutines, so the throw is kept in their task and comes out where that task is awaited.
    if (itemKey.isEmpty())
        throw ApiError(t()->listsChanged(), 0, QStringLiteral("list item changed"));
}

// For reads that keep no disk copy: when the service cannot be reached they fail instead of
// answering with older data.
ApiGetOptions notCached()
{
    ApiGetOptions options;
    options.cached = false;
    return options;
}

// Separates the name of the disk copy from the request path, so a path can carry further query
// parameters while its copy stays under the shorter key. Caching itself stays on, as ApiGetOptions
// sets it.
ApiGetOptions cachedUnder(const QString& key)
{
    ApiGetOptions options;
    options.cacheKey = key;
    return options;
}

} // namespace

// Settings, home and digests.

QCoro::Task<QJsonObject> Api::settings()
{
    // There is no co_await here, so this is a plain function that hands on the task of get; a
    // failure reaches whoever awaits that task. With no options given, the path itself is the key
    // of the disk copy.
    return get(QStringLiteral("/api/settings"));
}

QCoro::Task<QJsonObject> Api::saveSettings(QJsonObject patch)
{
    // The task of post is returned as it is, with no step after success, so this call does not
    // raise a change counter itself.
    return post(QStringLiteral("/api/settings"), std::move(patch));
}

QCoro::Task<QJsonObject> Api::home(std::function<void(const QDateTime&)> onCacheHit, bool copyAhead)
{
    // The copy is filed without "calendar=1" although the request below has it. Changing this key
    // would leave copies already on disk unfound.
    ApiGetOptions options = cachedUnder(QStringLiteral("/api/home?brief=1"));
    options.onCacheHit = std::move(onCacheHit);
    options.copyAhead = copyAhead;
    return get(QStringLiteral("/api/home?brief=1&calendar=1"), std::move(options));
}

QCoro::Task<QJsonObject> Api::insights()
{
    return get(QStringLiteral("/api/insights"));
}

QCoro::Task<QJsonObject> Api::telegram()
{
    return get(QStringLiteral("/api/telegram"));
}

QCoro::Task<QJsonObject> Api::telegramDraft(QJsonValue chat, QString text, std::optional<QString> attachmentId)
{
    // The chat goes out as text whatever its JSON type was, so a number 42 is sent as "42".
    // Without an attachment the "attachment_id" key is left out, not sent as null.
    QJsonObject body { { QStringLiteral("chat"), str(chat) }, { QStringLiteral("text"), text } };
    if (attachmentId)
        body.insert(QStringLiteral("attachment_id"), *attachmentId);
    return post(QStringLiteral("/api/telegram/draft"), body, kTelegramDraftTimeout);
}

QCoro::Task<QJsonObject> Api::telegramRefresh()
{
    return post(QStringLiteral("/api/telegram/refresh"), {});
}

QCoro::Task<QJsonObject> Api::mechanics(std::function<void(const QByteArray&)> onBody)
{
    // onBody hears the text of a fresh reply but not that of a disk copy. Caching here could
    // therefore give the caller an object without the key order it asked for.
    ApiGetOptions options = notCached();
    options.onBody = std::move(onBody);
    return get(QStringLiteral("/api/mechanics"), std::move(options));
}

QCoro::Task<QJsonObject> Api::reviews()
{
    return get(QStringLiteral("/api/reviews"));
}

QCoro::Task<QJsonObject> Api::screentime()
{
    return get(QStringLiteral("/api/screentime?days=31"));
}

QCoro::Task<QJsonObject> Api::balance()
{
    return get(QStringLiteral("/api/balance"));
}

// Chat.

QCoro::Task<QJsonObject> Api::history()
{
    // The arguments are named by type so that the other overload is chosen; a bare history() would
    // call itself.
    return history(HistoryArgs {});
}

QCoro::Task<QJsonObject> Api::history(HistoryArgs args)
{
    // The finished path is also the cache key, so the order of the parts and the leaving out of
    // "main" matter. The main chat is kept under "/api/history?limit=20", a chat "a b" under
    // "/api/history?limit=20&chat=a%20b".
    QString path = QStringLiteral("/api/history?limit=20");
    if (args.chat != QLatin1String("main"))
        path += QStringLiteral("&chat=") + encoded(args.chat);
    if (args.all)
        path += QStringLiteral("&all=1");
    ApiGetOptions options;
    // The caller's wish is taken first and can then only be turned off: asking for all chats or
    // for an older page overrides cached = true.
    options.cached = args.cached;
    // Only the newest page of one chat has a copy worth keeping.
    if (args.all || args.before)
        options.cached = false;
    if (args.before)
        path += QStringLiteral("&before=") + encoded(*args.before);
    return get(path, std::move(options));
}

QCoro::Task<QJsonObject> Api::chats(bool archived)
{
    // Archived chats are read without a disk copy, while the ordinary list keeps one under its
    // plain path.
    if (archived)
        return get(QStringLiteral("/api/chats?archived=1"), notCached());
    return get(QStringLiteral("/api/chats"));
}

QCoro::Task<QString> Api::newChat()
{
    const QJsonObject reply = co_await post(QStringLiteral("/api/chats/new"), {});
    const QJsonValue id = reply.value(QStringLiteral("id"));
    // A missing "id" reads as an undefined value and fails this test, as a number or null does; an
    // empty string passes. The request itself has succeeded by now, so the 502 is raised by the
    // client to report an unusable answer.
    if (!id.isString())
        throw ApiError(t()->serverError(502), 502);
    co_return id.toString();
}

QCoro::Task<QString> Api::nameChat(QString id)
{
    const QJsonObject body { { QStringLiteral("id"), id } };
    const QJsonObject reply = co_await post(QStringLiteral("/api/chats/name"), body, kNameChatTimeout);
    // The title is read through str, so a reply without one gives "" and not a failure; the caller
    // has to handle an empty title.
    co_return str(reply.value(QStringLiteral("title")));
}

QCoro::Task<QString> Api::renameChat(QString id, QString title)
{
    const QJsonObject body { { QStringLiteral("id"), id }, { QStringLiteral("title"), title } };
    const QJsonObject reply = co_await post(QStringLiteral("/api/chats/rename"), body);
    // Returns the title from the reply, not the one sent, so the two may differ and the result is
    // the one to show.
    co_return str(reply.value(QStringLiteral("title")));
}

QCoro::Task<QJsonObject> Api::archiveChat(QString id, bool archived)
{
    return post(QStringLiteral("/api/chats/archive"),
        { { QStringLiteral("id"), id }, { QStringLiteral("archived"), archived } });
}

QCoro::Task<QJsonObject> Api::hideBefore(QString id, std::optional<QString> before)
{
    // "before" is in the body even when there is no value, as an explicit null.
    return post(QStringLiteral("/api/chats/hide"),
        { { QStringLiteral("id"), id }, { QStringLiteral("before"), orNull(before) } });
}

// Lists, journal, plan and calendar.

QCoro::Task<QJsonObject> Api::lists()
{
    return get(QStringLiteral("/api/lists"));
}

QCoro::Task<void> Api::addListItem(
    QString requestId, QString text, std::optional<QString> due, std::optional<QString> list)
{
    // The request id comes from the caller and is not made here, so a repeated attempt at the same
    // addition can carry the same id.
    const QJsonObject body {
        { QStringLiteral("request_id"), requestId },
        { QStringLiteral("text"), text },
        { QStringLiteral("due"), orNull(due) },
        { QStringLiteral("list"), orNull(list) },
    };
    co_await post(QStringLiteral("/api/lists/add"), body);
    // Reached only when post succeeded, because a failure leaves the coroutine at the co_await
    // above. The reply itself is dropped.
    bumpDataChanged();
}

QCoro::Task<QJsonObject> Api::editListItem(
    QString list, qint64 index, QString itemKey, QString text, std::optional<QString> due)
{
    requireItemKey(itemKey);
    // The position and the item's key go together: the index alone would point at a different item
    // once the list has shifted.
    const QJsonObject body {
        { QStringLiteral("list"), list },
        { QStringLiteral("index"), index },
        { QStringLiteral("item_key"), itemKey },
        { QStringLiteral("text"), text },
        { QStringLiteral("due"), orNull(due) },
    };
    QJsonObject reply = co_await post(QStringLiteral("/api/lists/edit"), body);
    // Raised before the reply is handed back, so the counter has already moved when the awaiting
    // caller goes on.
    bumpDataChanged();
    co_return reply;
}

QCoro::Task<void> Api::toggle(QString list, qint64 index, bool done, QString itemKey)
{
    requireItemKey(itemKey);
    const QJsonObject body {
        { QStringLiteral("list"), list },
        { QStringLiteral("index"), index },
        { QStringLiteral("done"), done },
        { QStringLiteral("item_key"), itemKey },
    };
    // Unlike adding or editing an item, this leaves the data counter as it is; a caller that needs
    // other screens to reload has to raise it.
    co_await post(QStringLiteral("/api/lists/toggle"), body);
}

QCoro::Task<QJsonObject> Api::journal(qint64 days, bool cached, std::optional<Duration> timeout)
{
    // For 7 days the copy is kept under "/api/journal?days=7" while the request goes to
    // "/api/journal?days=7&calendar=1". Each number of days has a copy of its own.
    const QString key = QStringLiteral("/api/journal?days=") + QString::number(days);
    ApiGetOptions options = cachedUnder(key);
    options.cached = cached;
    // An empty timeout leaves the usual read deadline in force.
    options.timeout = timeout;
    return get(key + QStringLiteral("&calendar=1"), std::move(options));
}

QCoro::Task<QJsonObject> Api::editPlan(
    QJsonObject planEdit, std::optional<QString> title, std::optional<QString> start, std::optional<QString> end)
{
    return editPlan(std::move(planEdit), std::move(title), std::move(start), std::move(end), PlanEditArgs {});
}

QCoro::Task<QJsonObject> Api::editPlan(QJsonObject planEdit, std::optional<QString> title, std::optional<QString> start,
    std::optional<QString> end, PlanEditArgs args)
{
    const QString dayKey = QStringLiteral("day");
    // The first three fields are copied from planEdit as they are. One that planEdit lacks is
    // undefined, and QJsonObject leaves such a key out, whereas a missing title, start or end is
    // sent as null.
    QJsonObject body {
        { dayKey, planEdit.value(dayKey) },
        { QStringLiteral("index"), planEdit.value(QStringLiteral("index")) },
        { QStringLiteral("item_key"), planEdit.value(QStringLiteral("item_key")) },
        { QStringLiteral("title"), orNull(title) },
        { QStringLiteral("start"), orNull(start) },
        { QStringLiteral("end"), orNull(end) },
    };
    // A move is sent only when the target differs from the present day: day "mon" with toDay "mon"
    // adds nothing, toDay "tue" adds "to_day". The comparison is between JSON values, so a "day"
    // that is not text counts as different.
    if (args.toDay && QJsonValue(*args.toDay) != planEdit.value(dayKey))
        body.insert(QStringLiteral("to_day"), *args.toDay);
    if (args.reviewConflicts)
        body.insert(QStringLiteral("review_conflicts"), true);
    // Sent only on an attempt that already holds a confirmation; a first attempt has no such key.
    if (args.confirmation)
        body.insert(QStringLiteral("confirmation"), *args.confirmation);
    QJsonObject reply = co_await post(QStringLiteral("/api/journal/plan/edit"), body);
    // A reply that asks for confirmation has not changed the plan yet.
    if (!reply.contains(QStringLiteral("confirmation")))
        bumpDataChanged();
    co_return reply;
}

QCoro::Task<QJsonObject> Api::calendar(QString from, QString to)
{
    // Both bounds are encoded separately, so neither can break the query, and the range is asked
    // for afresh with no disk copy.
    return get(
        QStringLiteral("/api/calendar?from=") + encoded(from) + QStringLiteral("&to=") + encoded(to), notCached());
}

QCoro::Task<QJsonObject> Api::createCalendarEvent(QString requestId, QString day, QString title,
    std::optional<QString> start, std::optional<QString> end, std::optional<QString> timezone,
    std::optional<QString> section, std::optional<QString> confirmation)
{
    // Each optional field is present here, as null when it has no value, including "confirmation",
    // which editPlan leaves out instead.
    const QJsonObject body {
        { QStringLiteral("request_id"), requestId },
        { QStringLiteral("day"), day },
        { QStringLiteral("title"), title },
        { QStringLiteral("start"), orNull(start) },
        { QStringLiteral("end"), orNull(end) },
        { QStringLiteral("timezone"), orNull(timezone) },
        { QStringLiteral("section"), orNull(section) },
        { QStringLiteral("confirmation"), orNull(confirmation) },
    };
    QJsonObject reply = co_await post(QStringLiteral("/api/calendar/create"), body);
    // Only a JSON true counts as created: a missing "ok", a 1 or the text "true" leaves the
    // counter alone. The reply is returned either way, so the caller must look at it before
    // reporting success.
    if (reply.value(QStringLiteral("ok")) == QJsonValue(true))
        bumpDataChanged();
    co_return reply;
}

QCoro::Task<void> Api::undoCalendarEdit(QJsonObject planEdit)
{
    // Only these two values of planEdit are used; one that is missing is left out of the body.
    const QJsonObject body {
        { QStringLiteral("id"), planEdit.value(QStringLiteral("id")) },
        { QStringLiteral("item_key"), planEdit.value(QStringLiteral("item_key")) },
    };
    co_await post(QStringLiteral("/api/calendar/undo"), body);
    bumpDataChanged();
}

// Week, progress and growth.

QCoro::Task<QJsonObject> Api::week()
{
    return get(QStringLiteral("/api/week"));
}

QCoro::Task<QJsonObject> Api::chooseWeek(QString option, std::optional<QString> text, QString week)
{
    // Without a text the "text" key is absent, not null.
    QJsonObject body { { QStringLiteral("option"), option }, { QStringLiteral("week"), week } };
    if (text)
        body.insert(QStringLiteral("text"), *text);
    return post(QStringLiteral("/api/week/choose"), body);
}

QCoro::Task<QJsonObject> Api::answerWeekPlan(QString action, QString week)
{
    return post(
        QStringLiteral("/api/week/plan"), { { QStringLiteral("action"), action }, { QStringLiteral("week"), week } });
}

QCoro::Task<QJsonObject> Api::progress()
{
    return get(QStringLiteral("/api/progress"));
}

QCoro::Task<QJsonObject> Api::rejectMilestone(QString key)
{
    return post(QStringLiteral("/api/progress/reject"), { { QStringLiteral("key"), key } });
}

QCoro::Task<QJsonObject> Api::chooseIntentions(
    QString month, QList<qint64> picks, QString custom, QMap<qint64, QString> edits, QStringList proposed)
{
    // The picks keep the caller's order, and duplicates are passed on.
    QJsonArray pickList;
    for (const qint64 pick : picks)
        pickList.append(pick);
    QJsonObject body {
        { QStringLiteral("month"), month },
        { QStringLiteral("picks"), pickList },
        { QStringLiteral("custom"), custom },
    };
    if (!edits.isEmpty()) {
        QJsonObject byPosition;
        for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
            const qint64 position = it.key();
            // The range check must come before at(), which may not be called with a position
            // outside the list. With proposed "Run", "Read" and edits 1 to "Read daily" and 5 to
            // "Swim", entry "1" gets from "Read" and entry "5" gets from "".
            const QString from = position >= 0 && position < proposed.size() ? proposed.at(position) : QString();
            // JSON object keys are text, so the position is written as decimal digits.
            byPosition.insert(QString::number(position),
                QJsonObject { { QStringLiteral("text"), it.value() }, { QStringLiteral("from"), from } });
        }
        body.insert(QStringLiteral("edits"), byPosition);
    }
    return post(QStringLiteral("/api/progress/intentions"), body);
}

QCoro::Task<QJsonObject> Api::growth()
{
    return get(QStringLiteral("/api/growth"));
}

QCoro::Task<QJsonObject> Api::growthStep(QJsonValue goal, qint64 index, QString text)
{
    return post(QStringLiteral("/api/growth/step"),
        { { QStringLiteral("goal"), goal }, { QStringLiteral("index"), index }, { QStringLiteral("text"), text } });
}

// Life areas, health, study and money.

QCoro::Task<QJsonObject> Api::life()
{
    return get(QStringLiteral("/api/life"));
}

QCoro::Task<QJsonObject> Api::lifeSchedule(QJsonObject body)
{
    // The body is passed through unchecked, so its keys are the caller's responsibility.
    return post(QStringLiteral("/api/life/schedule"), std::move(body));
}

QCoro::Task<QJsonObject> Api::lifeAnswer(QJsonValue id, QString action, std::optional<QJsonObject> edits)
{
    // The id keeps its JSON type, unlike the chat in telegramDraft, which is turned into text.
    QJsonObject body { { QStringLiteral("id"), id }, { QStringLiteral("action"), action } };
    if (edits)
        body.insert(QStringLiteral("edits"), *edits);
    return post(QStringLiteral("/api/life/answer"), body);
}

QCoro::Task<QJsonObject> Api::lifeRefresh()
{
    return post(QStringLiteral("/api/life/refresh"), {});
}

QCoro::Task<QJsonObject> Api::health(qint64 week)
{
    // The week is part of the path and so of the cache key, which gives each week its own disk
    // copy.
    return get(QStringLiteral("/api/health?week=") + QString::number(week));
}

QCoro::Task<QJsonObject> Api::healthTaken(QString date, std::optional<QStringList> ids, bool taken, qint64 week)
{
    QJsonObject body {
        { QStringLiteral("date"), date },
        { QStringLiteral("taken"), taken },
        { QStringLiteral("week"), week },
    };
    // No list and an empty list are different requests: without ids the key is absent, while an
    // empty list is sent as [].
    if (ids)
        body.insert(QStringLiteral("ids"), QJsonArray::fromStringList(*ids));
    return post(QStringLiteral("/api/health/taken"), body);
}

QCoro::Task<QJsonObject> Api::study()
{
    // The copy is filed under the path without its query, as home and journal also leave
    // "calendar=1" out of their keys.
    return get(QStringLiteral("/api/study?calendar=1"), cachedUnder(QStringLiteral("/api/study")));
}

QCoro::Task<QJsonObject> Api::finance()
{
    return get(QStringLiteral("/api/finance"));
}

// Workspace: sections and notes.

QCoro::Task<QJsonObject> Api::sections()
{
    return get(QStringLiteral("/api/sections"), notCached());
}

QCoro::Task<void> Api::installSection(QString templateId, QString title)
{
    const QJsonObject body { { QStringLiteral("template"), templateId }, { QStringLiteral("title"), title } };
    co_await post(QStringLiteral("/api/sections/install"), body);
    // Both counters move, and only after the server accepted the write: one for readers of the
    // section list, one for readers of the data in general.
    bumpSectionsChanged();
    bumpDataChanged();
}

QCoro::Task<void> Api::setSectionHidden(QString id, qint64 revision, bool hidden)
{
    // The revision is the one the caller last read, sent so that the server can tell which state
    // the change was based on.
    const QJsonObject body {
        { QStringLiteral("id"), id },
        { QStringLiteral("revision"), revision },
        { QStringLiteral("hidden"), hidden },
    };
    co_await post(QStringLiteral("/api/sections/visibility"), body);
    bumpSectionsChanged();
    bumpDataChanged();
}

QCoro::Task<QJsonObject> Api::workspaceNotes()
{
    return get(QStringLiteral("/api/notes"), notCached());
}

QCoro::Task<QJsonObject> Api::workspaceNote(QString id)
{
    // Encoding keeps an id with "&" or "#" from cutting the query short.
    return get(QStringLiteral("/api/notes?id=") + encoded(id), notCached());
}

QCoro::Task<QJsonObject> Api::editWorkspaceNote(QString id, qint64 revision, QString title, QString markdown)
{
    // Title and markdown are both sent on each edit, so a caller changing one must pass the
    // other's current value too. No change counter is raised here.
    return post(QStringLiteral("/api/notes/edit"),
        {
            { QStringLiteral("id"), id },
            { QStringLiteral("revision"), revision },
            { QStringLiteral("title"), title },
            { QStringLiteral("markdown"), markdown },
        });
}

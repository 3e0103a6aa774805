/*
 * Chooses the new items among those offered, records them and only then shows one card, waiting
 * until it closes. The record is one list of strings that mixes item ids with day markers: play
 * looks for today's marker first, then for each item's id. The helpers turn an item's fields into
 * its line, colour and icon; the card takes its look from the first item chosen.
 */
#include "features/celebrate/celebrations.h"

#include "base/app_paths.h"
#include "base/json.h"
#include "base/state_file.h"
#include "calendar.h"
#include "features/celebrate/celebration_card.h"
#include "l10n/l10n.h"
#include "levels.h"
#include "offline.h"
#include "theme.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <stdexcept>

namespace {

// A plain flag without a lock, so calls to play belong on the one thread that owns the widgets.
bool g_busy = false;
// Enough for the longest emoji sequence (a family with skin tones).
constexpr qsizetype kEmojiChars = 32;

// Clears the busy flag however the attempt ends.
struct BusyGuard {
    BusyGuard() { g_busy = true; }
    ~BusyGuard() { g_busy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

} // namespace

QList<QJsonObject> Celebrations::itemsOf(const QJsonValue& list)
{
    return mapsOf(list);
}

QString Celebrations::phrase(const QJsonObject& item)
{
    const QString kind = str(item.value(u"kind"));
    const QString title = str(item.value(u"title"));
    if (kind == u"achievement")
        return t()->celebrateAchievement(title);
    if (kind == u"level")
        return t()->celebrateLevel(levels::sphereShort(str(item.value(u"sphere"))), str(item.value(u"level")));
    if (kind == u"chapter")
        return t()->celebrateChapter(title);
    if (kind == u"return")
        return t()->celebrateReturn(title);
    // A kind not listed above still gets a line, its bare title.
    return title;
}

QColor Celebrations::color(const QWidget* context, const QJsonObject& item)
{
    if (str(item.value(u"kind")) == u"chapter")
        return tokens(context).violet;
    return Cat::sphere(str(item.value(u"sphere"))).color(context);
}

AppIcon Celebrations::icon(const QJsonObject& item)
{
    const QString kind = str(item.value(u"kind"));
    if (kind == u"level")
        return MaterialIcon { 0xf1e1 }; // north_east
    if (kind == u"chapter")
        return MaterialIcon { 0xea19 }; // menu_book
    if (kind == u"return")
        return MaterialIcon { 0xeb7a }; // u_turn_left
    return MaterialIcon { 0xea3f }; // military_tech
}

QString Celebrations::file()
{
    const QString dir = appSupportDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("celebrated.json"));
}

QStringList Celebrations::shown()
{
    const QString path = file();
    if (path.isEmpty())
        return {};
    const std::optional<QByteArray> bytes = readStateFile(path);
    if (!bytes)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isArray())
        return {};
    QStringList out;
    for (const QJsonValue& entry : doc.array())
        out << str(entry);
    return out;
}

bool Celebrations::busy()
{
    return g_busy;
}

QString Celebrations::dayMarker()
{
    // The prefix tells the marker from the item ids in the same list. The text is compared whole,
    // so a changed format would miss a marker already written and let a second card through that
    // day.
    return QStringLiteral("day:") + CalendarClock::instance().now().toLocalTime().date().toString(u"yyyy-MM-dd");
}

QCoro::Task<void> Celebrations::play(QWidget* context, QList<QJsonObject> items)
{
    if (g_busy || items.isEmpty())
        co_return;
    // Nothing suspends between the test above and this line, so two calls cannot both pass. The
    // guard lives in the coroutine's frame and holds the flag until the card has closed.
    BusyGuard busy;
    QPointer<QWidget> self(context);

    QStringList history = shown();
    const QString today = dayMarker();
    if (history.contains(today))
        co_return;
    QList<QJsonObject> taken;
    for (const QJsonObject& item : items) {
        // Of five new items three are taken; the other two are not recorded and still count as new
        // when offered another day.
        if (taken.size() == kPerCard)
            break;
        if (!history.contains(str(item.value(u"id"))))
            taken.append(item);
    }
    // Tested before anything is recorded, so a missing context does not use up the day.
    if (taken.isEmpty() || !self)
        co_return;

    history << today;
    for (const QJsonObject& item : taken)
        history << str(item.value(u"id"));
    // The oldest entries go first: 199 entries plus a marker and three ids make 203, and the first
    // 3 are dropped. A dropped id would count as new again.
    if (history.size() > kKept)
        history = history.mid(history.size() - kKept);
    const QString path = file();
    if (path.isEmpty())
        throw std::runtime_error("no application-support folder for the celebrations");
    const QString text
        = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(history)).toJson(QJsonDocument::Compact));
    // Recorded before the card appears, so a card that was cut short does not come back.
    const FileResult written = co_await writeAtomicString(path, text);
    if (!written.ok)
        throw std::runtime_error(("celebrations not recorded: " + written.error).toStdString());
    // The context may have gone during the write; the items then stay recorded without having been
    // shown.
    if (!self || !self->window())
        co_return;

    const QJsonObject& first = taken.first();
    CelebrationCard::Args card;
    for (const QJsonObject& item : taken)
        card.lines << phrase(item);
    card.color = color(self, first);
    // The badge holds one emoji; the server's text is drawn at every frame of the card's animation.
    card.emoji = shownLine(str(first.value(u"emoji")), kEmojiChars);
    card.icon = icon(first);
    auto* dialog = new CelebrationDialog(self->window(), std::move(card));
    const OneShot::Wait closed = dialog->closed().wait();
    // The dialog deletes itself after closing, so it must not be touched beyond this point.
    co_await closed;
}

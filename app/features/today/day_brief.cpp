/*
 * Turns one day's brief, a JSON map, into a violet glass card: the phrase beside an avatar, then
 * one block per section in the brief's own order. The constructor sends each section through
 * section(), whose id picks the builder: pills for "take", timeRow() for "timeline", taskRow() for
 * the rest. The static helpers need no card, so DayStatus makes its own rows and identities with
 * them. The card is built once in the constructor and nothing here updates it, so a changed brief
 * needs a new widget.
 */
#include "features/today/day_brief.h"

#include "calendar_projection.h"
#include "features/tasks/list_task_edit.h"
#include "features/today/brief_task_row.h"
#include "format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "theme.h"
#include "ui/desktop_settings.h"
#include "ui/flow_layout.h"
#include "ui/styled_text.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QBoxLayout>

#include <cmath>

namespace {

// These limits hold per section, not for the card as a whole.
constexpr int kCompactRows = 3;
constexpr int kRows = 6;

// A maxLines of 0 leaves the widget's line limit untouched instead of setting a limit of zero
// lines.
StyledText* mutedLine(const QString& text, QWidget* parent, int maxLines = 0)
{
    auto* line = new StyledText(text, textStyle(13, QFont::Normal, 18), parent);
    line->setColor(&AppTokens::muted);
    if (maxLines)
        line->setMaxLines(maxLines);
    return line;
}

// The task kinds' marks; the font has only filled glyphs, so the outlines map to their nearest.
AppIcon taskIcon(const QString& kind)
{
    if (kind == u"decision")
        return MaterialIcon { 0xe8fd }; // help_outline
    if (kind == u"study" || kind == u"class")
        return MaterialIcons::school_outlined;
    if (kind == u"plan")
        return MaterialIcons::radio_button_off_rounded;
    return MaterialIcon { 0xef4a }; // circle outline
}

// The time column of a timeline row: "start–end", with "tomorrow" below when it runs past midnight.
QWidget* briefTime(const QJsonObject& row, bool now, QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("briefTime"));
    // Grows with the desktop's text size, so the markers of consecutive rows stay aligned.
    column->setFixedWidth(int(std::lround(92 * DesktopSettings::instance().textScale())));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString start = str(row.value(u"start"));
    const QString end = str(row.value(u"end"));
    TextStyle style = textStyle(13, QFont::Normal, 18);
    // Without an end the start stands alone, so no dash is left hanging.
    auto* range = new StyledText(end.isEmpty() ? start : start + QStringLiteral("–") + end, style, column);
    range->setColor(now ? ColorRef(&AppTokens::ink) : ColorRef(&AppTokens::muted));
    layout->addWidget(range);
    // crossesMidnight() can answer true from the dates alone, so the end is checked first: with no
    // end printed, "tomorrow" would have nothing to refer to.
    if (!end.isEmpty() && DayBrief::crossesMidnight(row))
        layout->addWidget(mutedLine(t()->briefTomorrow(), column));
    return column;
}

} // namespace

DayBrief::DayBrief(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("dayBrief"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The blocks are made without a parent; adding them to the column of `content` below gives
    // them one.
    QList<QWidget*> blocks;
    const QString phrase = str(m_args.brief.value(u"phrase"));
    if (!phrase.isEmpty() && !m_args.compact) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("phrase"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(new BrandAvatar({ .size = 36 }, row), 0, Qt::AlignTop);
        layout->addWidget(new StyledText(phrase, textStyle(15, QFont::Normal, 22), row), 1);
        blocks << row;
    }
    for (const QJsonObject& each : mapsOf(m_args.brief.value(u"sections")))
        blocks << section(each);
    // With nothing to show the widget shrinks to 0×0 instead of drawing an empty card. A compact
    // card also ends here when its brief has a phrase but no sections.
    if (blocks.isEmpty()) {
        setFixedSize(0, 0);
        return;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    for (QWidget* block : blocks)
        column->addWidget(block);
    outer->addWidget(new GlassCard({ .child = content, .tint = ColorRef(Hue::violet) }, this));
}

// Counts a section map even when its list is empty, and takes no account of the compact form.
bool DayBrief::hasContent(const QJsonObject& brief)
{
    return !mapsOf(brief.value(u"sections")).isEmpty() || !str(brief.value(u"phrase")).isEmpty();
}

// Any id other than "take" or "timeline", an empty one included, is drawn as tasks: teal caption,
// entries from "items", one taskRow() each.
QWidget* DayBrief::section(const QJsonObject& section)
{
    const QString id = str(section.value(u"id"));
    QString title = t()->briefTasks();
    Hue hue = Hue::teal;
    if (id == u"take") {
        title = t()->briefTake();
        hue = Hue::amber;
    } else if (id == u"timeline") {
        title = t()->briefToday();
        hue = Hue::sky;
    }
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("section-") + (id.isEmpty() ? QStringLiteral("tasks") : id));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* caption = new StyledText(title.toUpper(), textStyle(12, QFont::DemiBold, 16), block);
    caption->setColor(ColorRef(hue));
    column->addWidget(caption);
    column->addSpacing(8);

    const QList<QJsonObject> rows = mapsOf(section.value(id == u"timeline" ? u"rows" : u"items"));
    const int limit = m_args.compact ? kCompactRows : kRows;
    const QList<QJsonObject> shown = rows.mid(0, limit);
    // Pills return before the row code, so a take list over the limit is cut without a "+n" line.
    if (id == u"take") {
        auto* pills = new QWidget(block);
        auto* flow = new FlowLayout(pills, 8, Qt::AlignLeft);
        for (const QJsonObject& item : shown)
            flow->addWidget(new Pill({ .label = str(item.value(u"text")), .color = ColorRef(Hue::amber) }, pills));
        column->addWidget(pills);
        return block;
    }
    for (const QJsonObject& row : shown)
        column->addWidget(id == u"timeline" ? timeRow(row) : taskRow(row, m_args.onChanged));
    // Counts against the full list: 10 tasks at a limit of 6 give "+4".
    if (rows.size() > limit) {
        auto* more = mutedLine(QStringLiteral("+%1").arg(rows.size() - limit), block);
        more->setObjectName(QStringLiteral("more"));
        column->addWidget(more);
    }
    return block;
}

// The label is also part of taskIdentity(), so a change of its wording here changes which rows
// DayStatus recognises. The due part hangs on "time" alone; an item with only a date gets no
// suffix.
QString DayBrief::taskLabel(const QJsonObject& item)
{
    const QString kind = str(item.value(u"kind"));
    const QString text = str(item.value(u"text"));
    QString label = kind == u"decision" ? t()->briefDecide(text) : text;
    if (!str(item.value(u"time")).isEmpty())
        label += QStringLiteral(" · ") + t()->briefBy(calendarTimeLabel(item, u"date", u"time"));
    return label;
}

// Since the label takes part, a new text or due time makes a new identity, and DayStatus then
// builds a fresh row instead of reusing one that shows the old label.
QString DayBrief::taskIdentity(const QJsonObject& item)
{
    return QStringList { str(item.value(u"ref")), str(item.value(u"item_key")), taskLabel(item) }.join(
        QLatin1Char('|'));
}

std::optional<std::pair<QString, qint64>> DayBrief::listRef(const QString& ref)
{
    // The first group is greedy, so the last slash splits: "home/list/12" gives the list
    // "home/list" and index 12. "/3" and "home/" do not match, as both sides need at least one
    // character.
    static const QRegularExpression pattern(QStringLiteral("^(.+)/(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(ref);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 index = match.captured(2).toLongLong(&ok);
    // The digits may still be too many for a qint64, such as twenty nines; that counts as no list
    // reference.
    if (!ok)
        return std::nullopt;
    return std::pair { match.captured(1), index };
}

// A tickable row needs all three: kind "task", a ref that listRef() can split, and a callback. A
// "task" with the ref "abc" gets the plain row.
QWidget* DayBrief::taskRow(const QJsonObject& item, std::function<void()> onChanged)
{
    const QString kind = str(item.value(u"kind"));
    const QString label = taskLabel(item);
    const std::optional<std::pair<QString, qint64>> ref = listRef(str(item.value(u"ref")));
    if (kind == u"task" && ref && onChanged) {
        const QJsonValue due = item.value(u"due");
        // onChanged may be moved from here because this branch returns; the plain row below tests
        // it again.
        auto* row = new BriefTaskRow({
            .label = label,
            .text = str(item.value(u"text")),
            .listId = ref->first,
            .itemKey = str(item.value(u"item_key")),
            .due = due.isString() ? std::optional<QString>(due.toString()) : std::nullopt,
            .index = ref->second,
            .onChanged = std::move(onChanged),
        });
        // Only this kind of row gets the property. DayStatus::taskRow() looks for it to decide
        // which rows to keep across redraws.
        row->setProperty("identity", taskIdentity(item));
        return row;
    }
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("taskLine"));
    row->setMinimumHeight(40);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const bool school = kind == u"study" || kind == u"class";
    layout->addWidget(new IconView(taskIcon(kind), 20, school ? ColorRef(Hue::sky) : ColorRef(&AppTokens::muted), row));
    auto* text = new StyledText(label, textStyle(15, QFont::Normal, 21), row);
    text->setObjectName(QStringLiteral("label"));
    text->setMaxLines(2);
    // Centred on the icon, as the editable rows are.
    layout->addWidget(text, 1, Qt::AlignVCenter);
    // Where the brief's tasks can change, a plan entry among them can be edited from its row.
    if (onChanged) {
        if (QWidget* edit = planEditButton(row, item))
            layout->addWidget(edit, 0, Qt::AlignVCenter);
    }
    return row;
}

bool DayBrief::crossesMidnight(const QJsonObject& row)
{
    const QJsonValue date = row.value(u"date");
    const QJsonValue endDate = row.value(u"end_date");
    // Dates win over times: 22:00 to 23:00 with a later end date crosses midnight, though the
    // times alone would say no.
    if (date.isString() && endDate.isString())
        return endDate.toString() > date.toString();
    const QString end = str(row.value(u"end"));
    // Compared as text, which follows the clock for zero-padded times: "00:15" sorts before
    // "23:30", so 23:30–00:15 crosses. Equal times do not.
    return !end.isEmpty() && end < str(row.value(u"start"));
}

QString DayBrief::calendarSourceText(const QJsonObject& row, bool zoneTime)
{
    QStringList parts;
    const QString label = calendarTimeLabel(row);
    // The row already prints its plain start, so the label is added only where it differs from
    // that.
    if (zoneTime && label != str(row.value(u"start")))
        parts << label;
    const QJsonObject arrival = asMap(row.value(u"arrival"));
    const QString arrivalTime = calendarTimeLabel(arrival, u"date", u"time");
    if (!arrivalTime.isEmpty()) {
        // An arrival whose date cannot be parsed still shows its time, just without the day.
        const QDate date = QDate::fromString(str(arrival.value(u"date")), Qt::ISODate);
        parts << t()->calendarArrival(date.isValid()
                ? Persona::instance().locale().toString(date, QStringLiteral("d MMM")) + QLatin1Char(' ') + arrivalTime
                : arrivalTime);
    }
    const std::optional<QDateTime> from = calendarInstant(row.value(u"start_at"));
    const std::optional<QDateTime> to = calendarInstant(arrival.value(u"start_at"));
    // Taken from the two instants, not the printed times, so a change of zone does not distort it:
    // 10:00 at +01:00 to 12:00 at +02:00 is 60 minutes. Part minutes are dropped, and an arrival
    // not later than the start adds nothing.
    if (from && to && *to > *from)
        parts << fmtMinutes(from->secsTo(*to) / 60);
    return parts.join(QStringLiteral(" · "));
}

// Callers must test for null, and must put the label into a layout, since it is made without a
// parent.
QWidget* DayBrief::calendarSource(const QJsonObject& row, bool zoneTime)
{
    const QString text = calendarSourceText(row, zoneTime);
    if (text.isEmpty())
        return nullptr;
    auto* line = mutedLine(text, nullptr);
    line->setObjectName(QStringLiteral("calendarSource"));
    return line;
}

QWidget* DayBrief::timeRow(const QJsonObject& row)
{
    const QString state = str(row.value(u"state"));
    const bool now = state == u"now";
    const QString kind = str(row.value(u"kind"));
    // Classes and tasks have fixed colours; the category decides only for the other kinds.
    ColorRef marker = kind == u"class" ? ColorRef(Hue::sky)
        : kind == u"task"              ? ColorRef(Hue::amber)
                                       : ColorRef(Cat::of(str(row.value(u"category"))).hue);

    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("timeRow"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    layout->addWidget(briefTime(row, now, line), 0, Qt::AlignTop);
    auto* dot = new Dot({ .color = marker, .size = 8, .glow = now }, line);
    layout->addWidget(dot, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* text = new StyledText(str(row.value(u"text")), textStyle(15, now ? QFont::Bold : QFont::Normal, 21), line);
    text->setObjectName(QStringLiteral("label"));
    text->setMaxLines(2);
    texts->addWidget(text);
    if (QWidget* source = calendarSource(row, true))
        texts->addWidget(source);
    const QString note = str(row.value(u"note"));
    if (!note.isEmpty() && !m_args.compact)
        texts->addWidget(mutedLine(note, line, 2));
    // Adding the layout also puts the calendar source line under `line`; until now that label had
    // no parent.
    layout->addLayout(texts, 1);
    // Any non-empty state other than "now" is labelled as next; an empty state gets no mark.
    if (now)
        layout->addWidget(
            new Pill({ .label = t()->briefNow(), .color = ColorRef(Hue::violet) }, line), 0, Qt::AlignTop);
    else if (!state.isEmpty())
        layout->addWidget(mutedLine(t()->briefNext(), line), 0, Qt::AlignTop);
    return line;
}

/*
 * Builds the cards for suggestions, running trials, past entries and the review schedule from JSON
 * records. The cards keep no editable state: a click calls back to the owner with an action name
 * or a small JSON change, and nothing here redraws the card with the new value. Missing texts
 * leave their section out where it is optional, and disabled cards still show their content but
 * don't report taps. The schedule card reads its values through static helpers that replace
 * missing or unusable input with defaults, so its chips and time picker start from valid values.
 */
#include "features/life/life_cards.h"

#include "base/async.h"
#include "base/written_time.h"
#include "date_format.h"
#include "format.h"
#include "l10n/l10n.h"
#include "screens/settings_editors.h"
#include "theme.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/markdown_column.h"
#include "ui/stack.h"
#include "ui/styled_text.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr MaterialIcon kClock { 0xe8b5 }; // schedule

// Wraps by default, so callers that need a single line turn wrapping off afterwards. Without a
// colour the widget keeps its own.
StyledText* styled(const QString& value, const TextStyle& style, ColorRef color = {})
{
    auto* view = new StyledText(value, style);
    view->setWrap(true);
    if (color.isSet())
        view->setColor(color);
    return view;
}

// A small bold heading over Markdown; none when the text is empty.
QWidget* part(const QString& heading, const QString& markdown, const QString& name)
{
    if (markdown.isEmpty())
        return nullptr;
    auto* title = styled(heading, textStyle(13, QFont::DemiBold, 18));
    auto* body = new MarkdownColumn({ .text = markdown, .size = 15, .height = 1.5 });
    // The text gets the bare name and the block around it the same name with "Part", so either can
    // be looked up: `idea` and `ideaPart`, for instance.
    body->setObjectName(name);
    QWidget* block = columnOf({ title, body }, AppSpace::xxs);
    block->setObjectName(name + QStringLiteral("Part"));
    return block;
}

QPushButton* button(
    const QString& label, const char* variant, const QString& name, bool enabled, std::function<void()> onClick)
{
    auto* view = new QPushButton(label);
    view->setObjectName(name);
    // A null variant leaves the property unset, which is how the main button differs from the
    // tonal and outlined ones.
    if (variant)
        view->setProperty("variant", QString::fromLatin1(variant));
    view->setCursor(Qt::PointingHandCursor);
    view->setEnabled(enabled);
    // The button is also the context object, so the connection goes away with it. The inner check
    // is needed because calling an empty `std::function` throws.
    QObject::connect(view, &QPushButton::clicked, view, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    return view;
}

// A free function so that the cards can use it in their base initialisers, before their own bodies
// run.
Hue hueOf(const QJsonValue& sphere)
{
    return Cat::sphere(str(sphere)).hue;
}

// The number of a part of a time text, when it is an hour or minute below `limit`.
std::optional<int> clockNumber(const QString& part, int limit)
{
    bool ok = false;
    const int value = part.toInt(&ok);
    // `toInt` fails on an empty text but accepts a sign, so negative numbers need their own test.
    // For hours the limit is 24: 23 passes and 24 doesn't.
    if (!ok || value < 0 || value >= limit)
        return std::nullopt;
    return value;
}

} // namespace

// ---- SphereChip

SphereChip::SphereChip(const QJsonValue& sphere, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sphereChip"));
    const Cat& cat = Cat::sphere(str(sphere));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::xs + 2);
    row->addWidget(new IconView(cat.icon, 16, cat.hue, this), 0, Qt::AlignVCenter);
    m_label = new StyledText(cat.name(), textStyle(13, QFont::DemiBold, 18), this);
    m_label->setObjectName(QStringLiteral("sphereName"));
    m_label->setColor(cat.hue);
    m_label->setMaxLines(1);
    // The label takes the spare width and is held to one line, so a long name can't make the
    // header row taller.
    row->addWidget(m_label, 1, Qt::AlignVCenter);
}

// ---- SuggestionCard

SuggestionCard::SuggestionCard(Args args, QWidget* parent)
    : GlassCard({ .tint = hueOf(args.suggestion.value(u"sphere")) }, parent)
{
    setObjectName(QStringLiteral("suggestionCard"));
    // Refers into the constructor's argument and is gone when the constructor returns, so the
    // click handlers below copy what they need instead of capturing `s` or `args`.
    const QJsonObject& s = args.suggestion;
    const auto texts = t();
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::md);

    auto* head = new QHBoxLayout;
    head->setSpacing(AppSpace::sm);
    // The stretch on the chip pushes the edit button to the far end of the row.
    head->addWidget(new SphereChip(s.value(u"sphere"), body), 1);
    auto* edit = new QToolButton(body);
    edit->setObjectName(QStringLiteral("reword"));
    edit->setToolTip(texts->lifeReword());
    // The button shows only an icon, so the tooltip text doubles as its name for screen readers.
    edit->setAccessibleName(texts->lifeReword());
    edit->setIcon(tintedIcon(KevaGlyph::edit, tokens(this).muted));
    edit->setIconSize(QSize(18, 18));
    edit->setAutoRaise(true);
    edit->setCursor(Qt::PointingHandCursor);
    edit->setEnabled(args.enabled);
    connect(edit, &QToolButton::clicked, edit, [onReword = args.onReword] {
        if (onReword)
            onReword();
    });
    head->addWidget(edit, 0, Qt::AlignVCenter);
    layout->addLayout(head);

    auto* title = styled(str(s.value(u"title")), textStyle(17, QFont::DemiBold, 24));
    title->setObjectName(QStringLiteral("suggestionTitle"));
    title->setHeading(true);
    layout->addWidget(title);
    // Shown in this order. Each key serves both as the field to read and as the object name of the
    // text, so renaming one changes the other.
    const std::pair<QString, const char16_t*> parts[] = {
        { texts->lifeNoticed(), u"noticed" },
        { texts->lifeIdea(), u"idea" },
        { texts->lifeChange(), u"change" },
    };
    for (const auto& [heading, key] : parts)
        if (QWidget* block = part(heading, str(s.value(QStringView(key))), QString::fromUtf16(key)))
            layout->addWidget(block);

    auto* actions = new QWidget(body);
    actions->setObjectName(QStringLiteral("suggestionActions"));
    auto* flow = new FlowLayout(actions, AppSpace::sm, Qt::AlignLeft);
    // Makes one handler per action: `answer("later")` returns a function holding its own copies of
    // the callback and the word, which stays valid after the constructor ends.
    const auto answer = [onAnswer = args.onAnswer](const QString& action) {
        return [onAnswer, action] {
            if (onAnswer)
                onAnswer(action);
        };
    };
    flow->addWidget(
        button(texts->lifeTry(), nullptr, QStringLiteral("try"), args.enabled, answer(QStringLiteral("try"))));
    // Offered only while a week is open to take the suggestion; the other answers don't depend on
    // it.
    if (args.weekOpen)
        flow->addWidget(
            button(texts->lifeWeek(), "tonal", QStringLiteral("week"), args.enabled, answer(QStringLiteral("week"))));
    flow->addWidget(button(
        texts->lifeNotNow(), "outlined", QStringLiteral("later"), args.enabled, answer(QStringLiteral("later"))));
    // Disabled here means an empty handler rather than a call to `setEnabled`, unlike the buttons
    // beside it.
    auto* never = new TextLink({ .label = texts->lifeNever(),
                                   .onTap = args.enabled ? answer(QStringLiteral("never")) : std::function<void()>(),
                                   .color = &AppTokens::muted },
        actions);
    never->setObjectName(QStringLiteral("never"));
    flow->addWidget(never);
    layout->addWidget(actions);
    setChild(body);
}

// ---- TryingCard

TryingCard::TryingCard(Args args, QWidget* parent)
    : GlassCard({ .tint = hueOf(args.trial.value(u"sphere")) }, parent)
{
    setObjectName(QStringLiteral("tryingCard"));
    // Valid only during construction; nothing below captures it.
    const QJsonObject& trial = args.trial;
    const auto texts = t();
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::sm);

    auto* head = new QHBoxLayout;
    head->setSpacing(AppSpace::xs);
    head->addWidget(new SphereChip(trial.value(u"sphere"), body));
    // Only a trial whose status is "week" gets this mark; for any other status the chip stands
    // alone.
    if (str(trial.value(u"status")) == u"week") {
        auto* week = styled(
            QStringLiteral("· ") + texts->lifeStatusWeek(), textStyle(13, QFont::Normal, 18), &AppTokens::muted);
        week->setObjectName(QStringLiteral("tryingWeek"));
        week->setWrap(false);
        head->addWidget(week);
    }
    head->addStretch(1);
    layout->addLayout(head);

    auto* title = styled(str(trial.value(u"title")), textStyle(16, QFont::DemiBold, 22));
    title->setObjectName(QStringLiteral("tryingTitle"));
    layout->addWidget(title);
    const QString idea = str(trial.value(u"idea"));
    if (!idea.isEmpty()) {
        auto* markdown = new MarkdownColumn({ .text = idea, .size = 15, .height = 1.5 });
        markdown->setObjectName(QStringLiteral("idea"));
        layout->addWidget(markdown);
    }
    const QString note = str(trial.value(u"note"));
    if (!note.isEmpty()) {
        // A copy of the style is changed, so the italics stay with this line.
        TextStyle italic = textStyle(14, QFont::Normal, 20);
        italic.font.setItalic(true);
        auto* line = styled(texts->lifeHowItGoes(note), italic, &AppTokens::muted);
        line->setObjectName(QStringLiteral("tryingNote"));
        layout->addWidget(line);
    }
    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    // The owner's callback is passed on directly; when the card is disabled, an empty one takes
    // its place.
    auto* stop = new TextLink(
        { .label = texts->lifeStop(), .onTap = args.enabled ? args.onStop : std::function<void()>() }, body);
    stop->setObjectName(QStringLiteral("stop"));
    foot->addWidget(stop);
    layout->addLayout(foot);
    setChild(body);
}

// ---- HistoryRow

HistoryRow::HistoryRow(const QJsonObject& entry, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("historyRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);
    // The icon tells the sphere, but in the muted colour, so past entries stay behind the tinted
    // cards.
    row->addWidget(
        new IconView(Cat::sphere(str(entry.value(u"sphere"))).icon, 18, &AppTokens::muted, this), 0, Qt::AlignVCenter);
    auto* title = styled(str(entry.value(u"title")), textStyle(14, QFont::Medium, 20));
    title->setObjectName(QStringLiteral("historyTitle"));
    row->addWidget(title, 1, Qt::AlignVCenter);
    auto* status = styled(statusText(entry), textStyle(13, QFont::Normal, 18), &AppTokens::muted);
    status->setObjectName(QStringLiteral("historyStatus"));
    // The status keeps its full text on one line; the title has the stretch and wraps in the width
    // that remains.
    status->setWrap(false);
    row->addWidget(status, 0, Qt::AlignVCenter);
}

QString HistoryRow::statusText(const QJsonObject& entry)
{
    const auto texts = t();
    const QString status = str(entry.value(u"status"));
    // Any status other than "later" and "never", including a missing one, reads as done.
    QString out = status == u"later" ? texts->lifeStatusLater()
        : status == u"never"         ? texts->lifeStatusNever()
                                     : texts->lifeStatusDone();
    // Uses the calendar date as it was written, without a shift to another zone, so an entry noted
    // late in the evening keeps its day. If the time doesn't parse, the status stands alone.
    if (const std::optional<QDateTime> at = parsedAsWritten(entry.value(u"at")))
        out += QStringLiteral(" · ") + formatDate(at->date(), QStringLiteral("d MMM"));
    return out;
}

// ---- ScheduleCard

QString ScheduleCard::dayName(int index, const QString& pattern)
{
    // 1 to 7 January 2024 run Monday to Sunday.
    return formatDate(QDate(2024, 1, index + 1), pattern);
}

// Gives the chosen weekdays, 0 for Monday to 6 for Sunday, sorted and without repeats: [6, 2.5, 0,
// 6, 9] becomes [0, 6].
QList<int> ScheduleCard::days(const QJsonObject& schedule)
{
    const QJsonValue value = schedule.value(u"days");
    // A missing list falls back to Sunday, while an empty list is a real choice and stays empty:
    // it means there is no schedule.
    if (!value.isArray())
        return { 6 };
    QList<int> out;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isDouble())
            continue;
        const double number = item.toDouble();
        // Only whole weekday numbers; a 9 or a 2.5 would name no chip.
        if (number != std::floor(number) || number < 0 || number > 6)
            continue;
        const int day = int(number);
        if (!out.contains(day))
            out.append(day);
    }
    // Puts the day names on the card in the order of the week, whatever order the record has.
    std::sort(out.begin(), out.end());
    return out;
}

QString ScheduleCard::time(const QJsonObject& schedule)
{
    // The stored text is returned as it stands, without checking that it is a time; `pickerStart`
    // copes with that.
    const QJsonValue value = schedule.value(u"time");
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    return QStringLiteral("19:45");
}

QTime ScheduleCard::pickerStart(const QString& time)
{
    const qsizetype first = time.indexOf(u':');
    const qsizetype last = time.lastIndexOf(u':');
    const QString hourPart = first < 0 ? time : time.left(first);
    const QString minutePart = last < 0 ? time : time.mid(last + 1);
    // Each part falls back by itself: "25:10" opens the picker at 19:10, and a text with no
    // numbers at 19:45, the same default as `time`. Both parts are in range, so the result is a
    // valid time.
    return QTime(clockNumber(hourPart, 24).value_or(19), clockNumber(minutePart, 60).value_or(45));
}

ScheduleCard::ScheduleCard(Args args, QWidget* parent)
    : GlassCard({}, parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("scheduleCard"));
    const auto texts = t();
    // The handlers of the chips each take a copy of this list, so they don't rely on this local
    // after construction.
    const QList<int> chosen = days(m_args.schedule);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::md);

    auto* chipRow = new QWidget(body);
    chipRow->setObjectName(QStringLiteral("scheduleDays"));
    auto* flow = new FlowLayout(chipRow, AppSpace::sm, Qt::AlignLeft);
    for (int index = 0; index < 7; ++index) {
        // Stays empty on a disabled card, so the chip has nothing to call.
        std::function<void()> onTap;
        if (m_args.enabled) {
            // Sends the full new list, not just the day tapped: with [0, 6] chosen, a tap on 3
            // reports [0, 3, 6] and a tap on 6 reports [0]. Removing the last day reports an empty
            // list, which `days` reads back as no schedule.
            onTap = [chosen, index, onChange = m_args.onChange] {
                QList<int> next = chosen;
                if (next.contains(index))
                    next.removeAll(index);
                else
                    next.append(index);
                // An added day goes to the end of the list, so it is sorted again before it is
                // reported.
                std::sort(next.begin(), next.end());
                QJsonArray list;
                for (int day : next)
                    list.append(day);
                if (onChange)
                    onChange(QJsonObject { { QStringLiteral("days"), list } });
            };
        }
        auto* chip = new DayChip({ .label = dayName(index, QStringLiteral("E")).toUpper(),
                                     .selected = chosen.contains(index),
                                     .onTap = onTap },
            chipRow);
        // The name carries the weekday number and not the label, so it is the same in each
        // language.
        chip->setObjectName(QStringLiteral("day%1").arg(index));
        chip->setEnabled(m_args.enabled);
        m_chips.append(chip);
        flow->addWidget(chip);
    }
    layout->addWidget(chipRow);

    // With no days there is no time to set, so the button and `m_time` are assigned in the other
    // branch only. Code that uses `m_time` must allow for that.
    if (chosen.isEmpty()) {
        auto* none = styled(texts->lifeNoSchedule(), textStyle(14, QFont::Normal, 20), &AppTokens::muted);
        none->setObjectName(QStringLiteral("scheduleNone"));
        layout->addWidget(none);
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(AppSpace::sm);
        QStringList names;
        for (int day : chosen)
            names << dayName(day, QStringLiteral("EEEE"));
        auto* list = styled(names.join(QStringLiteral(", ")), textStyle(14, QFont::Medium, 20));
        list->setObjectName(QStringLiteral("scheduleDayNames"));
        row->addWidget(list, 1, Qt::AlignVCenter);
        // A click handler can't await, so the task is handed to `detach`, with a label that says
        // which one it is.
        m_time = button(time(m_args.schedule), "text", QStringLiteral("scheduleTime"), m_args.enabled,
            [this] { detach(pickTime(), "life schedule time"); });
        m_time->setIcon(tintedIcon(kClock, tokens(this).ink));
        row->addWidget(m_time, 0, Qt::AlignVCenter);
        layout->addLayout(row);
        auto* note = styled(texts->lifeScheduleNote(), textStyle(13, QFont::Normal, 18), &AppTokens::muted);
        note->setObjectName(QStringLiteral("scheduleNote"));
        layout->addWidget(note);
    }
    setChild(body);
}

QCoro::Task<void> ScheduleCard::pickTime()
{
    // The card can be destroyed while the picker is open, for instance when its owner rebuilds the
    // page. The guarded pointer is what tells this after the wait.
    QPointer<ScheduleCard> self(this);
    // Read before the wait, while the card surely exists.
    const QTime start = pickerStart(time(m_args.schedule));
    // The page's caption as a title: "Review schedule".
    const QString caption = t()->lifeSchedule().toLower();
    const std::optional<QTime> picked = co_await pickSettingTime(this, cap(caption), start);
    // `self` has to be tested first, because `m_args` belongs to the card and may be gone. Without
    // a picked time nothing is reported, so the schedule stays as it was.
    if (!self || !picked || !m_args.onChange)
        co_return;
    // Both parts are padded to two digits, so 7:05 is sent as "07:05".
    const QString text = QStringLiteral("%1:%2")
                             .arg(picked->hour(), 2, 10, QLatin1Char('0'))
                             .arg(picked->minute(), 2, 10, QLatin1Char('0'));
    // Only the time is reported, just as the chips report only the days; the owner has to merge
    // the change into the schedule instead of replacing it.
    m_args.onChange(QJsonObject { { QStringLiteral("time"), text } });
}

/*
 * Sorts one growth document into the lists a page draws and builds the widgets that show their
 * entries. GrowthLists::of splits goals by status and achievements by whether they have been
 * unlocked, and each card constructor then reads a single JSON object into labels, so changed data
 * calls for new cards. The object's sphere key picks the Cat whose hue colours the card. Taps
 * leave in two ways: a goal step reports its index and text through the caller's callback, while
 * an earned badge opens a sheet built from its own JSON.
 */
#include "features/growth/growth_cards.h"

#include "base/async.h"
#include "base/json.h"
#include "date_format.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/sliced_column.h"
#include "ui/stack.h"
#include "ui/styled_text.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsDropShadowEffect>

#include <algorithm>

namespace {

constexpr MaterialIcon kTrophy { 0xea23 }; // emoji_events
constexpr MaterialIcon kChecked { 0xe86c }; // check_circle
constexpr MaterialIcon kOpen { 0xe836 }; // radio_button_unchecked
// Limits applied by GrowthLists::of: the first three locked achievements flagged for focus, and
// the last forty moments of the document.
constexpr int kShownFocus = 3;
constexpr int kShownMoments = 40;

// An unset colour leaves the label with the colour StyledText gives it, so the default argument
// means "do not touch", not black.
StyledText* styled(const QString& text, qreal px, int weight, ColorRef color = {})
{
    auto* label = new StyledText(text, textStyle(px, weight, 0));
    if (color.isSet())
        label->setColor(color);
    return label;
}

// Strict by type: the number 1, the string "true" and a missing key all compare unequal to a JSON
// true and count as false.
bool isTrue(const QJsonValue& value)
{
    return value == QJsonValue(true);
}

// Tests presence, not truth: whatever is neither missing nor null makes the achievement earned.
// Usually that is the unlock date, which the badge then shows and GrowthLists::of sorts by.
bool isUnlocked(const QJsonObject& achievement)
{
    const QJsonValue unlocked = achievement.value(u"unlocked");
    return !unlocked.isUndefined() && !unlocked.isNull();
}

// A value that is not a string comes back as an empty text, the same as a missing one, so callers
// need a single isEmpty() test to leave the part out.
QString nonEmptyText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

// The emoji of an achievement in a ring of its sphere's colour; dimmed while it is still to be earned.
class EmojiRing : public QWidget {
public:
    EmojiRing(const QString& emoji, Hue hue)
        : m_emoji(emoji)
        , m_hue(hue)
    {
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ColorRef(m_hue).resolve(this), 2));
        // The pen is 2 wide and runs centred on the outline, so pulling the rectangle in by 1 on
        // each side keeps the whole stroke inside the 44 by 44 widget.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // Set after the ring is drawn and before the emoji, so the ring keeps its full colour and
        // just the emoji is faded to 40 percent.
        painter.setOpacity(0.4);
        QFont font = this->font();
        font.setPixelSize(20);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, m_emoji);
    }

private:
    QString m_emoji;
    Hue m_hue;
};

// Lays the children side by side and gives the spare width to those whose object name is "grow";
// the others get stretch 0. The name is read here, so it has to be set before the call. The box
// takes over the children and has no parent itself until the caller places it.
QWidget* row(const QList<QWidget*>& children, int spacing, Qt::Alignment align = Qt::AlignVCenter)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        layout->addWidget(child, child->objectName() == u"grow" ? 1 : 0, align);
    return box;
}

// One step of a goal: done or open, muted once done, and a "confirm" mark on a step the assistant marked
// that the user has not confirmed; only an open or unconfirmed step takes a tap.
KevaPress* stepRow(const QJsonObject& step, qint64 index, Hue hue, const GoalCard::StepTap& onStep)
{
    const bool done = isTrue(step.value(u"done"));
    // Only the user's own confirmation makes a step the assistant marked count.
    const bool unconfirmed = done && step.value(u"counted") == QJsonValue(false);
    const QString text = str(step.value(u"text"));
    auto* icon = new IconView(
        done ? AppIcon(kChecked) : AppIcon(kOpen), 20, done ? ColorRef(hue) : ColorRef(&AppTokens::muted));
    auto* label = styled(text, 14, QFont::Normal, done ? ColorRef(&AppTokens::muted) : ColorRef());
    // Named before row() runs below, so the text takes the width left over by the icon and the
    // confirm mark.
    label->setObjectName(QStringLiteral("grow"));
    QList<QWidget*> cells { icon, label };
    if (unconfirmed) {
        auto* confirmLabel = styled(t()->goalsStepConfirm(), 13, QFont::DemiBold, hue);
        confirmLabel->setObjectName(QStringLiteral("stepConfirm"));
        confirmLabel->setToolTip(t()->goalsStepConfirmHint());
        cells.append(confirmLabel);
    }
    std::function<void()> tap;
    // An open step gets a tap, and so does a done one whose `counted` is false. A done step with
    // `counted` true or missing stays inert, as does every step when the caller passed no
    // callback. The closure copies the callback, index and text, so it does not depend on the JSON
    // it was read from.
    if (onStep && (!done || unconfirmed))
        tap = [onStep, index, text] { onStep(index, text); };
    auto* press = new KevaPress({ .child = row(cells, AppSpace::sm), .onTap = std::move(tap) });
    press->setObjectName(QStringLiteral("stepRow"));
    press->setAccessibleName(text);
    return press;
}

} // namespace

// Accepts a date or a date-time and keeps the day as it is written, with no time zone conversion:
// 2024-05-03T23:30:00Z gives 3 May even where the local clock already shows 4 May. Text that fits
// none of the forms gives an empty string, which the labels show as blank.
QString growthDate(const QJsonValue& value, const QString& pattern)
{
    const QString text = str(value).trimmed();
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!at.isValid())
            at = QDateTime::fromString(text, Qt::ISODate);
        // The day as the server wrote it: its date-times carry the day they belong to.
        date = at.isValid() ? QDate::fromString(text.left(10), Qt::ISODate) : QDate();
    }
    return date.isValid() ? formatDate(date, pattern) : QString();
}

GrowthLists GrowthLists::of(const QJsonObject& document)
{
    GrowthLists out;
    // An unknown or missing status falls through to active, so a goal is not lost when its status
    // is not recognised. Within each list the document's order is kept.
    for (const QJsonObject& goal : mapsOf(document.value(u"goals"))) {
        const QString status = str(goal.value(u"status"));
        if (status == u"done")
            out.reached.append(goal);
        else if (status == u"paused")
            out.paused.append(goal);
        else
            out.active.append(goal);
    }
    // The unlocked test comes first, so an earned achievement that still carries the focus flag is
    // listed as earned. A locked one without the flag, or a fourth one with it, ends up in no
    // list.
    for (const QJsonObject& achievement : mapsOf(document.value(u"achievements"))) {
        if (isUnlocked(achievement))
            out.earned.append(achievement);
        else if (isTrue(achievement.value(u"focus")) && out.upForGrabs.size() < kShownFocus)
            out.upForGrabs.append(achievement);
    }
    // Newest first. The dates are compared as text, which matches time order for ISO dates written
    // alike: "2024-05-10" sorts before "2024-05-03" here. The stable sort keeps entries with equal
    // dates in document order.
    std::stable_sort(out.earned.begin(), out.earned.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return str(a.value(u"unlocked")) > str(b.value(u"unlocked"));
    });
    // Walked from the end, so the last moment in the document is drawn first. With 50 moments,
    // indexes 49 down to 10 are taken and the first ten are left out.
    const QList<QJsonObject> moments = mapsOf(document.value(u"moments"));
    for (qsizetype i = moments.size() - 1; i >= 0 && out.moments.size() < kShownMoments; --i)
        out.moments.append(moments.at(i));
    return out;
}

// The fallback covers a missing or null emoji; an empty string is not replaced by it.
QString badgeEmoji(const QJsonObject& achievement)
{
    const QJsonValue emoji = achievement.value(u"emoji");
    return emoji.isUndefined() || emoji.isNull() ? QStringLiteral("✨") : str(emoji);
}

GoalCard::GoalCard(Args args, QWidget* parent)
    : GlassCard({}, parent)
{
    setObjectName(QStringLiteral("goalCard"));
    const QJsonObject& goal = args.goal;
    const Cat& cat = Cat::sphere(str(goal.value(u"sphere")));
    const QString status = str(goal.value(u"status"));
    // Two separate switches shape the card. The goal's own status picks the trophy and the wording
    // of the second line, while `finished` from the caller removes the tint, the reason, the bar
    // and the steps. A paused goal shown as finished therefore keeps its sphere's icon.
    const bool reached = status == u"done";
    if (!args.finished)
        setTint(cat.hue);

    m_title = styled(str(goal.value(u"title")), 15, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("goalTitle"));
    QString line;
    if (reached) {
        line = t()->growthDoneOn(growthDate(goal.value(u"done_at")));
    } else if (status == u"paused") {
        line = t()->growthPaused();
    } else {
        line = cat.name();
        const QString horizon = nonEmptyText(goal.value(u"horizon"));
        if (!horizon.isEmpty())
            line += QStringLiteral(" · ") + horizon;
    }
    m_line = styled(line, 13, QFont::Normal, &AppTokens::muted);
    m_line->setObjectName(QStringLiteral("goalLine"));
    QWidget* texts = columnOf({ m_title, m_line }, AppSpace::xxs);
    texts->setObjectName(QStringLiteral("grow"));
    auto* badge = new IconBadge({ .icon = reached ? AppIcon(kTrophy) : AppIcon(cat.icon), .color = cat.hue });
    QList<QWidget*> parts { row({ badge, texts }, AppSpace::md) };

    if (!args.finished) {
        const QString why = nonEmptyText(goal.value(u"why"));
        if (!why.isEmpty()) {
            m_why = styled(why, 13, QFont::Normal, &AppTokens::muted);
            m_why->setObjectName(QStringLiteral("goalWhy"));
            parts.append(m_why);
        }
        const QList<QJsonObject> steps = mapsOf(goal.value(u"steps"));
        if (!steps.isEmpty()) {
            const auto doneCount = std::count_if(
                steps.cbegin(), steps.cend(), [](const QJsonObject& step) { return isTrue(step.value(u"done")); });
            // The isEmpty() check above keeps the divisor from being zero. Two done steps out of
            // five give a value of 0.4.
            m_bar = new Bar({ .value = qreal(doneCount) / qreal(steps.size()), .color = cat.hue });
            parts.append(m_bar);
            // A goal may hold thousands of steps: their rows come a slice at a time, as the page is scrolled.
            auto* rows = new SlicedColumn(
                steps.size(),
                [this, steps, hue = cat.hue, onStep = args.onStep](qsizetype i) -> QWidget* {
                    KevaPress* press = stepRow(steps.at(i), i, hue, onStep);
                    // Appended as the column builds each row, so stepRows() grows while the page
                    // is scrolled. These are raw pointers, and the column is not told to drop rows
                    // far from the view; turning that on here would leave dangling entries.
                    m_steps.append(press);
                    return press;
                },
                AppSpace::md);
            rows->setObjectName(QStringLiteral("goalSteps"));
            parts.append(rows);
        }
    }
    setChild(columnOf(parts, AppSpace::md));
}

FocusBadge::FocusBadge(const QJsonObject& achievement, QWidget* parent)
    : GlassCard({}, parent)
{
    setObjectName(QStringLiteral("focusBadge"));
    const Cat& cat = Cat::sphere(str(achievement.value(u"sphere")));
    m_title = styled(str(achievement.value(u"title")), 14, QFont::Bold);
    m_title->setObjectName(QStringLiteral("badgeTitle"));
    auto* how = styled(str(achievement.value(u"how")), 13, QFont::Normal, &AppTokens::muted);
    QWidget* texts = columnOf({ m_title, how }, AppSpace::xxs);
    texts->setObjectName(QStringLiteral("grow"));
    setChild(row({ new EmojiRing(badgeEmoji(achievement), cat.hue), texts }, AppSpace::md));
}

Badge::Badge(const QJsonObject& achievement, QWidget* parent)
    : GlassCard({ .tint = Cat::sphere(str(achievement.value(u"sphere"))).hue }, parent)
{
    setObjectName(QStringLiteral("badge"));
    const Cat& cat = Cat::sphere(str(achievement.value(u"sphere")));
    auto* emoji = styled(badgeEmoji(achievement), 30, QFont::Normal);
    m_title = styled(str(achievement.value(u"title")), 14, QFont::DemiBold);
    m_title->setObjectName(QStringLiteral("badgeTitle"));
    m_title->setMaxLines(2);
    m_date = styled(growthDate(achievement.value(u"unlocked")), 12, QFont::Normal, cat.hue);
    m_date->setObjectName(QStringLiteral("badgeDate"));
    QWidget* body = columnOf({ emoji, m_title, m_date }, AppSpace::xs);
    // Takes up the spare height below the date, so when a neighbour in the same grid row is
    // taller, for instance with a two-line title, the contents stay at the top.
    body->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    setChild(body);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(withOpacity(cat.color(this), 0.22));
    setGraphicsEffect(shadow);

    // The handler checks the badge through a QPointer and holds its own copy of the achievement.
    QPointer<Badge> self(this);
    setOnTap([self, achievement] {
        if (!self)
            return;
        // Captures the JSON and not the badge, so building the sheet's body needs nothing from the
        // widget that was tapped.
        SheetBuilder builder = [achievement](AppSheet*) { return sheetContent(achievement); };
        detach(showAppSheet(self.data(), std::move(builder)), "growth badge sheet");
    });
}

// Static and fed from the JSON alone, so it can build the body without a Badge. The date has the
// year here, which the small card leaves out, and a missing note adds no widget.
QWidget* Badge::sheetContent(const QJsonObject& achievement)
{
    const Cat& cat = Cat::sphere(str(achievement.value(u"sphere")));
    auto* emoji = styled(badgeEmoji(achievement), 64, QFont::Normal);
    emoji->setObjectName(QStringLiteral("sheetEmoji"));
    emoji->setAlignment(Qt::AlignHCenter);
    const QString line
        = cat.name() + QStringLiteral(" · ") + growthDate(achievement.value(u"unlocked"), QStringLiteral("d MMMM y"));
    auto* header = new SheetHeader({ .title = str(achievement.value(u"title")), .subtitle = line, .centred = true });
    QList<QWidget*> parts { emoji, header };
    const QString note = nonEmptyText(achievement.value(u"note"));
    if (!note.isEmpty()) {
        auto* noteText = styled(note, 14, QFont::Normal);
        noteText->setObjectName(QStringLiteral("sheetNote"));
        noteText->setAlignment(Qt::AlignHCenter);
        parts.append(noteText);
    }
    QWidget* body = columnOf(parts, AppSpace::md);
    body->setObjectName(QStringLiteral("badgeSheet"));
    body->layout()->setContentsMargins(AppSpace::sheet);
    return body;
}

MomentRow::MomentRow(const QJsonObject& moment, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("momentRow"));
    const Cat& cat = Cat::sphere(str(moment.value(u"sphere")));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::sm);
    m_date = styled(growthDate(moment.value(u"date"), QStringLiteral("d MMM")), 12, QFont::Normal, &AppTokens::muted);
    m_date->setObjectName(QStringLiteral("momentDate"));
    m_date->setWrap(false);
    // One fixed width for all rows, with wrapping off, lines up the dots and the texts of a list
    // whatever the length of each date.
    m_date->setFixedWidth(52);
    m_text = styled(str(moment.value(u"text")), 14, QFont::Normal);
    m_text->setObjectName(QStringLiteral("momentText"));
    layout->addWidget(m_date, 0, Qt::AlignVCenter);
    layout->addWidget(new Dot({ .color = cat.hue }), 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 1);
}

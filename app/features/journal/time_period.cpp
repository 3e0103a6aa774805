/*
 * Folds journal categories into life spheres, averages bed and wake times, and provides two
 * widgets: a row showing one sphere's balance and a picker for the period. The row is built
 * entirely in its constructor from its arguments, and its accessors read the finished parts back.
 * The picker derives everything from its width and the selected period: the width decides between
 * a row and a column, and painting and mouse handling share the same item rectangles. Mouse and
 * keyboard choices both go through choose(), which announces a change, whereas setSelected()
 * changes the selection silently.
 */
#include "features/journal/time_period.h"

#include "calendar_projection.h"
#include "features/journal/time_rows.h"
#include "format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "theme.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/markdown.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>

namespace TimeBalance {

namespace {

// Two categories are renamed before the lookup, church to faith and sport to health. Whatever is
// then not in kSpheres counts as "other", so no minutes are lost.
QString sphereOf(const QString& category)
{
    QString sphere = category;
    if (sphere == u"church")
        sphere = QStringLiteral("faith");
    else if (sphere == u"sport")
        sphere = QStringLiteral("health");
    for (const char* known : kSpheres) {
        if (sphere == QLatin1StringView(known))
            return sphere;
    }
    return QStringLiteral("other");
}

} // namespace

// Adds to what `totals` already holds, so calling it for one day after another accumulates a
// period. New spheres are appended, which keeps first-seen order: sport 30 followed by health 20
// ends as a single health entry of 50.
void _addBalanceMinutes(Totals& totals, const DayMinutes& minutes)
{
    for (const auto& [category, count] : minutes) {
        const QString sphere = sphereOf(category);
        auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& entry) { return entry.first == sphere; });
        if (it == totals.end())
            totals.append({ sphere, count });
        else
            it->second += count;
    }
}

// An absent sphere and one with zero minutes both give 0.
int totalOf(const Totals& totals, QStringView sphere)
{
    for (const auto& [key, count] : totals) {
        if (key == sphere)
            return count;
    }
    return 0;
}

QString _balanceName(QStringView sphere)
{
    if (sphere == u"other")
        return t()->timeOtherActivities();
    return Cat::sphere(sphere).name();
}

// Every length other than 3 and 7 maps to the month key.
QString periodKey(int days)
{
    if (days == 3)
        return QStringLiteral("3d");
    if (days == 7)
        return QStringLiteral("week");
    return QStringLiteral("month");
}

// Averages minutes of the day into HH:MM. Samples may run past 1440 so that times around midnight
// average correctly: 23:30 (1410) and 00:30 (1470) give 1440, shown as 00:00. The list must not be
// empty, since its size is the divisor.
QString avg(const QList<int>& samples)
{
    double sum = 0;
    for (int sample : samples)
        sum += sample;
    // std::round takes halves away from zero.
    const int rounded = int(std::round(sum / double(samples.size())));
    // The second modulo keeps the result within 0 to 1439 even for a negative average.
    const int minute = ((rounded % 1440) + 1440) % 1440;
    return QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QChar(u'0')).arg(minute % 60, 2, 10, QChar(u'0'));
}

// Bed and wake times are collected independently, so a sleep block may feed both lists, one or
// neither: a nap from 14:00 to 15:00 counts for neither. A start after midnight is moved a day on,
// 01:00 becoming 1500, so that it averages with late evenings. Without any usable time the result
// is nullopt.
std::optional<QString> _sleepStats(const QList<QJsonObject>& periodDays)
{
    QList<int> beds;
    QList<int> wakes;
    for (const QJsonObject& day : periodDays) {
        for (const QJsonObject& block : journalBlocksForSummary(mapsOf(day.value(u"blocks")))) {
            if (block.value(u"category") != QJsonValue(QStringLiteral("sleep")))
                continue;
            const std::optional<int> start = clockMinutes(block.value(u"start"));
            const std::optional<int> end = clockMinutes(block.value(u"end"));
            if (!start || !end)
                continue;
            // Going to bed from 19:00, or after midnight until 05:00, which counts as a late evening.
            if (*start >= 1140 || (*start >= 1 && *start <= 300))
                beds << (*start >= 720 ? *start : *start + 1440);
            // Only ends from 04:00 to 14:00, both included, count as waking up.
            if (*end >= 240 && *end <= 840)
                wakes << *end;
        }
    }
    QStringList parts;
    if (!beds.isEmpty())
        parts << t()->timeBedtime(avg(beds));
    if (!wakes.isEmpty())
        parts << t()->timeWakeUp(avg(wakes));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

} // namespace TimeBalance

// ---- SphereRow

std::optional<QString> SphereRow::_label(const QString& verdict)
{
    if (verdict == u"plenty")
        return t()->timeVerdictPlenty();
    if (verdict == u"ok")
        return t()->timeVerdictOk();
    if (verdict == u"low")
        return t()->timeVerdictLow();
    // An empty or unknown verdict has no wording, and the row then shows no pill.
    return std::nullopt;
}

namespace {

Hue verdictHue(const QString& verdict)
{
    if (verdict == u"plenty")
        return Hue::teal;
    if (verdict == u"low")
        return Hue::amber;
    return Hue::violet;
}

} // namespace

// The arguments are moved into m_args first, so the body must read m_args and not `args`. The
// pill, the detail line and the note are created only when there is something to show, and the
// accessors below test for them.
SphereRow::SphereRow(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("sphereRow"));
    const Cat& cat = Cat::sphere(m_args.sphere);
    const AppType type = tokens(this).styles();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);

    auto* first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(0);
    first->addWidget(new IconView(cat.icon, 18, cat.hue), 0, Qt::AlignVCenter);
    first->addSpacing(10);
    auto* label = new StyledText(cat.name(), textStyle(15, QFont::DemiBold, 20));
    label->setObjectName(QStringLiteral("sphereLabel"));
    label->setMaxLines(1);
    label->setWrap(false);
    // The stretch gives the label the spare width, pushing the pill and the total to the right
    // edge.
    first->addWidget(label, 1, Qt::AlignVCenter);
    const QString verdict = m_args.verdict ? str(m_args.verdict->value(u"verdict")) : QString();
    if (const std::optional<QString> text = _label(verdict)) {
        m_pill = new Pill({ .label = *text, .color = verdictHue(verdict) });
        m_pill->setObjectName(QStringLiteral("verdictPill"));
        first->addWidget(m_pill, 0, Qt::AlignVCenter);
        first->addSpacing(10);
    }
    m_total = new StyledText(m_args.minutes > 0 ? fmtMinutes(m_args.minutes) : QStringLiteral("—"), type.secondary());
    m_total->setObjectName(QStringLiteral("sphereTotal"));
    m_total->setWrap(false);
    first->addWidget(m_total, 0, Qt::AlignVCenter);
    column->addLayout(first);

    // Under the label: the bar, then what the numbers mean.
    auto* under = new QVBoxLayout;
    // The left margin of 28 is the 18 px icon plus the 10 px gap, which lines the bar up with the
    // label.
    under->setContentsMargins(28, 7, 0, 0);
    under->setSpacing(0);
    m_bar = new Bar({ .value = m_args.fraction, .color = cat.hue, .height = 6 });
    m_bar->setObjectName(QStringLiteral("sphereBar"));
    under->addWidget(m_bar);
    QStringList details;
    // The daily average is left out when the sphere has no minutes, as the total then shows only a
    // dash.
    if (m_args.perDay && m_args.minutes > 0)
        details << t()->timePerDay(fmtMinutes(*m_args.perDay));
    if (m_args.extra)
        details << *m_args.extra;
    const QJsonValue note = m_args.verdict ? m_args.verdict->value(u"note") : QJsonValue();
    const bool hasNote = note.isString() && !note.toString().isEmpty();
    // One gap below the bar serves whichever of the two texts comes first.
    if (!details.isEmpty() || hasNote)
        under->addSpacing(5);
    if (!details.isEmpty()) {
        m_detail = new StyledText(details.join(QStringLiteral(" · ")), type.secondary());
        m_detail->setObjectName(QStringLiteral("sphereDetail"));
        under->addWidget(m_detail);
    }
    if (hasNote) {
        // Server text: plain, never markup.
        m_note = new StyledText(note.toString(), textStyle(13, QFont::Normal, 18));
        m_note->setObjectName(QStringLiteral("sphereNote"));
        m_note->setColor(&AppTokens::ink);
        under->addWidget(m_note);
    }
    column->addLayout(under);
}

QString SphereRow::totalText() const
{
    return m_total->text();
}

QString SphereRow::verdictText() const
{
    return m_pill ? m_pill->labelText()->text() : QString();
}

QColor SphereRow::verdictColor() const
{
    if (!m_pill)
        return {};
    // A pill exists only when a verdict with a known wording was given, so m_args.verdict is set
    // here.
    return tokens(this).hue(verdictHue(str(m_args.verdict->value(u"verdict"))));
}

QString SphereRow::detailText() const
{
    return m_detail ? m_detail->text() : QString();
}

QString SphereRow::noteText() const
{
    return m_note ? m_note->text() : QString();
}

qreal SphereRow::barFill() const
{
    return m_bar->fillFraction();
}

// ---- PeriodPicker

namespace {

constexpr int kPad = 4;
constexpr qreal kLabelPx = 14;
constexpr int kLineHeight = 20;

// The size follows the shared text scale; the selected label is also heavier, which makes it
// wider.
QFont labelFont(bool selected)
{
    return appFont(kLabelPx * BlockRow::textScale(), selected ? QFont::DemiBold : QFont::Medium);
}

} // namespace

PeriodPicker::PeriodPicker(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("periodPicker"));
    // Reached by Tab: a click chooses a period without leaving a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(labels().value(0));
}

// The order must match kPeriods, because one index is used for both lists.
QStringList PeriodPicker::labels() const
{
    const auto texts = t();
    return { texts->timeToday(), texts->timeTab3Days(), texts->timeTabWeek(), texts->timeTabMonth() };
}

// Measured in the selected weight, so choosing another period does not alter the space needed or
// flip the layout.
int PeriodPicker::widestLabel() const
{
    const QFontMetricsF metrics(labelFont(true));
    qreal widest = 0;
    for (const QString& label : labels())
        widest = std::max(widest, metrics.horizontalAdvance(label));
    return int(std::ceil(widest));
}

// The 8 is kPad on both sides. With a widest label of 60 px the row needs (60 + 8) * 4 = 272 px;
// at 271 the items stack into a column.
bool PeriodPicker::columnAt(int width) const
{
    return (widestLabel() + 8) * 4 > width;
}

bool PeriodPicker::isColumn() const
{
    return m_column;
}

int PeriodPicker::itemHeight() const
{
    return kPad + int(std::ceil(kLineHeight * BlockRow::textScale())) + kPad;
}

// At text scale 1 an item is 4 + 20 + 4 = 28 px high, so a column takes 112 px and a row 29, the
// extra pixel being the line along the bottom.
int PeriodPicker::heightForWidth(int width) const
{
    return columnAt(width) ? 4 * itemHeight() : itemHeight() + 1;
}

QSize PeriodPicker::sizeHint() const
{
    const int width = (widestLabel() + 8) * 4;
    return { width, heightForWidth(width) };
}

// The minimum is a single label wide, not four, which lets a layout squeeze the picker until it
// turns into a column.
QSize PeriodPicker::minimumSizeHint() const
{
    return { widestLabel() + 8, itemHeight() + 1 };
}

void PeriodPicker::setSelected(int days)
{
    const auto at = std::find(kPeriods.begin(), kPeriods.end(), days);
    // A length that is not among the periods selects the first one.
    const int index = at == kPeriods.end() ? 0 : int(at - kPeriods.begin());
    if (kPeriods[index] == m_selected)
        return;
    m_selected = kPeriods[index];
    setAccessibleName(labels().value(index));
    update();
}

// Each edge is computed from the full width, so rounding leaves neither gaps nor overlaps: 101 px
// splits into 25, 25, 25 and 26.
QList<QRect> PeriodPicker::itemRects() const
{
    QList<QRect> rects;
    const int h = itemHeight();
    for (int i = 0; i < 4; ++i) {
        if (m_column)
            rects << QRect(0, i * h, width(), h);
        else
            rects << QRect(i * width() / 4, 0, (i + 1) * width() / 4 - i * width() / 4, h);
    }
    return rects;
}

// The height depends only on the width, so the resize caused by setFixedHeight finds everything
// matching and the recursion ends there.
void PeriodPicker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool column = columnAt(width());
    if (column != m_column) {
        m_column = column;
        setFixedHeight(heightForWidth(width()));
        updateGeometry();
    } else if (height() != heightForWidth(width())) {
        setFixedHeight(heightForWidth(width()));
    }
}

void PeriodPicker::changeEvent(QEvent* event)
{
    // New texts or a new font change the label widths without any resize, so the layout has to be
    // worked out again here.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        m_column = columnAt(width());
        setFixedHeight(heightForWidth(width()));
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

void PeriodPicker::paintEvent(QPaintEvent*)
{
    const AppTokens& set = tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<QRect> rects = itemRects();
    const QStringList texts = labels();
    // setSelected() stores only values taken from kPeriods, which is what makes this index usable
    // for `rects`.
    const int selected = int(std::find(kPeriods.begin(), kPeriods.end(), m_selected) - kPeriods.begin());
    if (m_column) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        // The clip rounds the outer corners of the selection when the first or last item is
        // chosen.
        painter.setClipPath(shape);
        painter.fillRect(rects[selected], set.selection);
    } else {
        // At text scale 1 the items fill pixel rows 0 to 27 and this line takes row 28, directly
        // below the accent bar on rows 26 and 27.
        painter.fillRect(QRect(0, height() - 1, width(), 1), set.line);
    }
    for (int i = 0; i < 4; ++i) {
        const QRect item = rects[i];
        const bool on = i == selected;
        painter.setFont(labelFont(on));
        painter.setPen(on ? set.ink : set.muted);
        const QRect label = item.adjusted(kPad, kPad, -kPad, -kPad);
        painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, texts[i]);
        if (on && hasFocus()) {
            painter.setPen(QPen(set.focus, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(item).adjusted(1, 1, -1, -1), 6, 6);
        }
        // Over the ring, so the keyboard's ring never hides which period is chosen.
        if (!m_column && on)
            painter.fillRect(QRect(item.left(), label.bottom() + kPad - 1, item.width(), 2), set.accentColor);
    }
}

// An index out of range is ignored, so the arrow keys stop at either end instead of wrapping.
// Choosing the current period again emits nothing. The selection is updated before the signal, so
// receivers already see the new state.
void PeriodPicker::choose(int index)
{
    if (index < 0 || index >= 4 || kPeriods[index] == m_selected)
        return;
    setSelected(kPeriods[index]);
    Q_EMIT chosen(m_selected);
}

// The release position decides, not the press: letting go outside the items chooses nothing.
void PeriodPicker::mouseReleaseEvent(QMouseEvent* event)
{
    const QList<QRect> rects = itemRects();
    for (int i = 0; i < 4; ++i) {
        if (rects[i].contains(event->position().toPoint()))
            choose(i);
    }
    QWidget::mouseReleaseEvent(event);
}

// Both arrow pairs work in either layout. Other keys go to the base class so that the surrounding
// widgets can still handle them.
void PeriodPicker::keyPressEvent(QKeyEvent* event)
{
    const int index = int(std::find(kPeriods.begin(), kPeriods.end(), m_selected) - kPeriods.begin());
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        choose(index - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        choose(index + 1);
        break;
    case Qt::Key_Home:
        choose(0);
        break;
    case Qt::Key_End:
        choose(3);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even when the selection was already at the end, so the key does not travel on to a
    // parent.
    event->accept();
}

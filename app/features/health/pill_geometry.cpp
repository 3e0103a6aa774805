/*
 * Turns the days of a pill box and a width into rectangles, and a point back into what a tap there
 * does. PillBoxLayout::of() picks how many days fit, takes the row height from the fullest of
 * them, then gives each day a cell and stacks its doses there as rows from pillSlots(). tapAt()
 * reads only what of() stored, so a layout has to be made again when the input or the width
 * changes. pillShape() is separate and describes one pill within its own canvas.
 */
#include "features/health/pill_geometry.h"

#include "date_format.h"
#include "format.h"

#include <QtCore/QDate>

#include <algorithm>
#include <cmath>

PillKind pillKind(const QJsonValue& kind)
{
    if (kind == QJsonValue(QStringLiteral("capsule")))
        return PillKind::capsule;
    if (kind == QJsonValue(QStringLiteral("softgel")))
        return PillKind::softgel;
    return PillKind::tablet;
}

// A portion of 1.5 at size 20 gives a whole tablet at x 0 and a half at 22.4, after a gap of 2.4.
// A missing or non-numeric portion counts as 1. Widths and gaps are multiples of `size`, which the
// shrinking in PillBoxLayout::of() relies on.
QList<PillSlot> pillSlots(const QJsonObject& med, qreal size)
{
    const QJsonValue portionValue = med.value(u"portion");
    const double portion = portionValue.isDouble() ? portionValue.toDouble() : 1.0;
    const double whole = std::floor(portion);
    const int wholes = int(std::clamp(whole, 0.0, 3.0));
    // The fraction comes from the uncut portion: 1.2 shows one pill, 1.25 one and a half, 5.5
    // three and a half.
    const bool half = portion - whole >= 0.25 || wholes == 0;
    const PillKind kind = pillKind(med.value(u"kind"));
    const qreal width = kind == PillKind::tablet ? size : 0.62 * size;
    const qreal gap = 0.12 * size;
    QList<PillSlot> row;
    qreal x = 0;
    for (int i = 0; i < wholes + (half ? 1 : 0); ++i) {
        if (i > 0)
            x += gap;
        row << PillSlot { QRectF(x, 0, width, size), i == wholes };
        x += width;
    }
    return row;
}

QSizeF pillRowSize(const QList<PillSlot>& row)
{
    QRectF all;
    for (const PillSlot& slot : row)
        all = all.united(slot.rect);
    return all.size();
}

PillShape pillShape(PillKind kind, bool partial, bool taken, const QSizeF& canvas)
{
    const qreal w = canvas.width();
    const qreal h = canvas.height();
    PillShape shape;
    // A width of 22 gives a stroke of 1.54; a capsule 13.64 wide would get 0.95 and is held at
    // 1.2.
    shape.stroke = std::max(0.07 * w, 1.2);
    shape.body = QRectF(1, 1, w - 2, h - 2);
    shape.ellipse = kind == PillKind::tablet;
    shape.radius = w / 2;
    if (partial)
        shape.clip = QRectF(0, 0, w / 2 + shape.stroke / 2, h);
    if (!partial && kind == PillKind::capsule) {
        shape.seam = QLineF(2, h / 2, w - 2, h / 2);
        shape.seamWidth = 0.8 * shape.stroke;
    }
    if (!partial && kind == PillKind::tablet && w >= 20) {
        shape.score = QLineF(w / 2, 0.24 * h, w / 2, 0.76 * h);
        shape.scoreWidth = std::max(0.05 * w, 1.0);
    }
    if (taken)
        shape.highlight = QRectF(QPointF(0.2 * w, 0.16 * h), QPointF(0.42 * w, 0.32 * h));
    return shape;
}

// Five doses at scale 1 give 148 + 2 * 28 = 204, or 116 + 3 * 28 = 200 when compact. The part for
// extra doses is not scaled, as pills keep their size whatever the text scale.
qreal PillBoxMetrics::rowHeight(int maxDoses, bool compact, qreal textScale)
{
    const qreal scale = std::max(textScale, 1.0);
    return (compact ? 116 : 148) * scale + std::max(0, maxDoses - (compact ? 2 : 3)) * kDoseStep;
}

int PillBoxMetrics::daysShown(qsizetype days, bool compact, qreal width)
{
    // There is one gap fewer than there are cells, so a gap is added before dividing: a width of
    // 400 gives (400 - 16 + 6) / 30 = 13 days.
    const qreal inner = width - 2 * margin(compact) + gap(compact);
    const qreal fit = std::floor(std::max<qreal>(0, inner) / (kMinCellWidth + gap(compact)));
    // The cap of 1 << 20 keeps a huge width within range of the integer conversions.
    const qsizetype most = std::max<qsizetype>(kWeek, qsizetype(std::min<qreal>(fit, 1 << 20)));
    return int(std::min(days, most));
}

namespace {

// The weekday above a compartment, without the abbreviation's dots.
QString weekdayLabel(const QDate& date)
{
    return cap(formatDate(date, QStringLiteral("E")).remove(QLatin1Char('.')));
}

} // namespace

PillBoxLayout PillBoxLayout::of(const PillBoxInput& input, qreal width)
{
    PillBoxLayout box;
    box.dayTaps = input.dayTaps;
    const int count = PillBoxMetrics::daysShown(input.days.size(), input.compact, width);
    QList<QList<WeekDose>> doses;
    for (int i = 0; i < count; ++i) {
        doses << weekDoses(input.days[i], input.meds);
        box.maxDoses = std::max(box.maxDoses, int(doses.last().size()));
    }
    const bool compact = input.compact;
    const qreal scale = std::max(input.textScale, 1.0);
    box.rowHeight = PillBoxMetrics::rowHeight(box.maxDoses, compact, input.textScale);
    const qreal margin = PillBoxMetrics::margin(compact);
    box.height = box.rowHeight + 2 * margin;
    // Without days there is nothing to divide the width by; the box still keeps its height.
    if (count == 0)
        return box;
    const qreal gap = PillBoxMetrics::gap(compact);
    const qreal cellWidth = std::max<qreal>(0, (width - 2 * margin - gap * (count - 1)) / count);
    const qreal pad = compact ? 6 : 8;
    const qreal weekdayLine = 14 * scale;
    const qreal numberLine = 18 * scale;
    for (int i = 0; i < count; ++i) {
        PillBoxDay cell;
        cell.day = input.days[i];
        const QJsonValue dateValue = cell.day.value(u"date");
        cell.date = str(dateValue);
        cell.today = dateValue.isString() && cell.date == input.today;
        // Compared as text, which is date order for ISO dates.
        cell.future = cell.date > input.today;
        cell.rect = QRectF(margin + i * (cellWidth + gap), margin, cellWidth, box.rowHeight);
        const QDate date = QDate::fromString(cell.date, Qt::ISODate);
        if (date.isValid()) {
            cell.weekday = weekdayLabel(date);
            cell.number = QString::number(date.day());
        }
        cell.weekdayRect = QRectF(cell.rect.left(), cell.rect.top() + pad, cellWidth, weekdayLine);
        cell.numberRect = QRectF(cell.rect.left(), cell.weekdayRect.bottom(), cellWidth, numberLine);
        const qreal top = cell.numberRect.bottom() + (compact ? 2 : 4);
        const qreal available = cell.rect.bottom() - pad - top;
        const QList<WeekDose>& dayDoses = doses[i];
        const qreal stack = dayDoses.size() * PillBoxMetrics::kDoseStep;
        // In a row of 148 at scale 1, `top` lies 44 below the cell's top and 96 remain, so three
        // doses of 28 start 6 further down. A stack taller than the space starts at `top`.
        qreal y = top + std::max<qreal>(0, (available - stack) / 2);
        for (const WeekDose& dose : dayDoses) {
            PillBoxDose placed;
            placed.dose = dose;
            qreal size = PillBoxMetrics::kPillSize;
            QList<PillSlot> pills = pillSlots(dose.med, size);
            // A narrow compartment shrinks a long row rather than letting it spill into the next day.
            const qreal room = cellWidth - 4;
            const qreal natural = pillRowSize(pills).width();
            // One pass is enough because the row's width is proportional to `size`: 48 of room for
            // a row of 96 halves it. The check on `room` keeps the size above 0 in a very narrow
            // cell.
            if (natural > room && room > 0) {
                size = size * room / natural;
                pills = pillSlots(dose.med, size);
            }
            const QSizeF row = pillRowSize(pills);
            const QPointF origin(cell.rect.left() + (cellWidth - row.width()) / 2,
                y + (PillBoxMetrics::kDoseStep - PillBoxMetrics::kPillSize) / 2
                    + (PillBoxMetrics::kPillSize - row.height()) / 2);
            for (PillSlot& slot : pills)
                slot.rect.translate(origin);
            placed.pills = pills;
            placed.pillSize = size;
            // Adding 3 above and below a pill 22 high fills the step of 28, so the areas of
            // neighbouring doses meet without overlapping.
            placed.hit = QRectF(origin, row).adjusted(-4, -3, 4, 3).intersected(cell.rect);
            placed.reacts = input.doseTaps && !cell.future && !dose.historical;
            cell.doses << placed;
            y += PillBoxMetrics::kDoseStep;
        }
        box.days << cell;
    }
    return box;
}

// A dose is tried before its day, and one that does not react lets the tap through to the day.
// Gaps and margins lie in no cell and give a tap of kind none.
PillBoxTap PillBoxLayout::tapAt(const QPointF& point) const
{
    for (int i = 0; i < int(days.size()); ++i) {
        const PillBoxDay& cell = days[i];
        if (!cell.rect.contains(point))
            continue;
        for (const PillBoxDose& placed : cell.doses)
            if (placed.reacts && placed.hit.contains(point))
                return { PillBoxTap::Kind::dose, i, cell.date, placed.dose.id, !placed.dose.taken };
        if (dayTaps)
            return { PillBoxTap::Kind::day, i, cell.date, {}, false };
        return {};
    }
    return {};
}

#pragma once
// The pill box as numbers: where each compartment, label and pill goes, how a pill is drawn, and what
// a tap at a point does. The widgets paint from this and the tests read it; nothing here paints.
#include "features/health/health_week.h"

#include <QtCore/QLineF>
#include <QtCore/QRectF>

#include <functional>
#include <optional>

enum class PillKind { capsule, softgel, tablet };
PillKind pillKind(const QJsonValue& kind);

// One pill of a dose in its row: the rectangle it is drawn in, and whether only its left half shows.
struct PillSlot {
    QRectF rect;
    bool partial = false;
};

// The pills of one dose at `size`, laid out from (0, 0): whole pills (at most three), then a half when
// the fraction calls for one or there is no whole pill.
QList<PillSlot> pillSlots(const QJsonObject& med, qreal size);
QSizeF pillRowSize(const QList<PillSlot>& row);

// What the painter draws in a canvas of one pill.
struct PillShape {
    qreal stroke = 0;
    QRectF body; // the canvas inset by 1
    bool ellipse = false; // else a rounded rectangle of radius `radius`
    qreal radius = 0;
    std::optional<QRectF> clip; // a partial pill keeps its left half
    std::optional<QLineF> seam; // a whole capsule's two halves
    qreal seamWidth = 0;
    std::optional<QLineF> score; // a whole round tablet of 20 or more
    qreal scoreWidth = 0;
    std::optional<QRectF> highlight; // a taken pill's shine
};
PillShape pillShape(PillKind kind, bool partial, bool taken, const QSizeF& canvas);

// The sizes of the box. Heights grow with the text scale (never below 1) and with more doses than
// fit by default.
struct PillBoxMetrics {
    static constexpr qreal kPillSize = 22;
    static constexpr qreal kDoseStep = 28;
    static qreal rowHeight(int maxDoses, bool compact, qreal textScale);
    static qreal margin(bool compact) { return compact ? 5 : 8; }
    static qreal gap(bool compact) { return compact ? 4 : 6; }
    // The narrowest a compartment gets; days beyond what fits at it are not laid out (a reply may name
    // thousands), though a week always is.
    static constexpr qreal kMinCellWidth = 24;
    static constexpr int kWeek = 7;
    static int daysShown(qsizetype days, bool compact, qreal width);
};

// What a tap does.
struct PillBoxTap {
    enum class Kind { none, dose, day };
    Kind kind = Kind::none;
    int day = -1;
    QString date;
    QString id;
    bool taken = false; // the requested new state of a dose

    bool operator==(const PillBoxTap&) const = default;
};

struct PillBoxDose {
    WeekDose dose;
    QList<PillSlot> pills; // in the box's coordinates
    qreal pillSize = PillBoxMetrics::kPillSize;
    QRectF hit;
    bool reacts = false;
};

struct PillBoxDay {
    QJsonObject day;
    QString date;
    bool today = false;
    bool future = false;
    QRectF rect;
    QString weekday; // empty when the date does not parse
    QString number;
    QRectF weekdayRect;
    QRectF numberRect;
    QList<PillBoxDose> doses;
};

struct PillBoxInput {
    QList<QJsonObject> days;
    MedsById meds;
    QString today;
    bool compact = false;
    bool dayTaps = false;
    bool doseTaps = false;
    qreal textScale = 1;
};

class PillBoxLayout {
public:
    // Lays the week out in a box `width` wide.
    static PillBoxLayout of(const PillBoxInput& input, qreal width);

    // The days that fit, from the first (see `PillBoxMetrics::daysShown`).
    QList<PillBoxDay> days;
    qreal rowHeight = 0;
    qreal height = 0; // with the frame's margins
    int maxDoses = 0;
    bool dayTaps = false;

    // What a tap at `point` (box coordinates) does.
    PillBoxTap tapAt(const QPointF& point) const;
};

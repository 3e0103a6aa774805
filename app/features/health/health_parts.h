#pragma once
// The pieces of the medicines page: week navigation, today's card, dose rows, medicine and visit
// cards and the reminder switch, with the texts they show worked out apart so tests can read them.
#include "features/health/health_week.h"
#include "ui/surfaces.h"
#include "ui/tap_surface.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class KevaIcon;
class IconView;
class PillIcon;
class QGraphicsOpacityEffect;
class StyledText;
class TextLink;
class ToggleRow;

// A date or date-time text as the ISO 8601 parsers read it; none when it does not parse.
std::optional<QDateTime> healthDateTime(const QJsonValue& value);
// The week's label: both ends in "d MMM", shortened when they share a month, without dots; empty
// unless there are exactly seven days.
QString healthWeekLabel(const QList<QJsonObject>& days);
// When a medicine is taken: set dates, weekdays, every n days or every day.
QString healthScheduleText(const QJsonObject& med);
// The title of a medicine: its "name" and "dose" texts joined by a blank.
QString healthMedTitle(const QJsonObject& med);
// The date line of a visit card.
QString healthVisitDateLine(const QJsonObject& visit);

// A chevron button of the week navigation.
class NavButton : public TapSurface {
    Q_OBJECT
public:
    NavButton(bool next, std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 36, 36 }; }

private:
    IconView* m_icon;
};

class WeekNav : public QWidget {
    Q_OBJECT
public:
    struct Args {
        int offset = 0;
        int earliest = -8;
        std::function<void(int delta)> onWeek;
        QList<QJsonObject> days;
    };
    explicit WeekNav(Args args, QWidget* parent = nullptr);
    NavButton* previous() const { return m_previous; }
    NavButton* next() const { return m_next; }
    TextLink* label() const { return m_label; }

private:
    NavButton* m_previous;
    NavButton* m_next;
    TextLink* m_label;
};

// A dose of a medicine: its pills, title and form, and a check mark while taken.
class DoseRow : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        QJsonObject med;
        bool taken = false;
        std::function<void()> onTap;
        bool large = false;
    };
    explicit DoseRow(Args args, QWidget* parent = nullptr);
    // A new mark in place: the check fades in or out over `fade` (at once when zero), the pills glow
    // or dim.
    void setTaken(bool taken, std::function<void()> onTap, std::chrono::milliseconds fade);
    const Args& args() const { return m_args; }
    StyledText* titleText() const { return m_title; }
    IconView* check() const { return m_check; }

private:
    Args m_args;
    PillIcon* m_pills;
    StyledText* m_title;
    IconView* m_check;
};

// What is due today, with the one-tap mark for all of it.
class TodayCard : public GlassCard {
    Q_OBJECT
public:
    struct Args {
        QJsonObject payload;
        MedsById meds;
        bool busy = false;
        std::function<void(QString date, std::optional<QStringList> ids, bool taken)> onMark;
    };
    explicit TodayCard(Args args, QWidget* parent = nullptr);
    // New data in place: while the same doses are due their marks change where they are, and the day's
    // action cross-fades between "take" and "all marked". They move only when the card was `onScreen`
    // before (a page's rebuild may hold it between parents now).
    void setArgs(Args args, bool onScreen);
    // The rows there now, in order: those far from the view are let go of.
    QList<DoseRow*> rows() const;
    // Null unless every due dose is taken / some is open.
    QPushButton* takeButton() const { return m_allTaken ? nullptr : m_take.data(); }
    TextLink* undoLink() const { return m_allTaken ? m_undo.data() : nullptr; }
    StyledText* takenAtText() const { return m_allTaken ? m_takenAt.data() : nullptr; }
    // The day's action shown now (the other one may still be fading out).
    QWidget* dayAction() const { return m_action; }

private:
    void build();
    QWidget* makeAction(QWidget* parent);
    void refreshAction();
    std::function<void()> doseTap(const QString& id, bool taken) const;

    Args m_args;
    QList<QJsonObject> m_due;
    bool m_allTaken = false;
    std::vector<QPointer<DoseRow>> m_rows; // one per due dose; null where not built or let go of
    StyledText* m_heading = nullptr;
    QWidget* m_actions = nullptr; // both actions stacked in one place while they cross-fade
    QPointer<QWidget> m_action;
    QPointer<QPushButton> m_take;
    QPointer<TextLink> m_undo;
    QPointer<StyledText> m_takenAt;
};

// The square behind a medicine's pills: its colour at 12 %, no border.
class MedTile : public QWidget {
    Q_OBJECT
public:
    MedTile(const QJsonObject& med, QWidget* parent = nullptr);
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QJsonValue m_color;
};

class MedCard : public GlassCard {
    Q_OBJECT
public:
    explicit MedCard(QJsonObject med, QWidget* parent = nullptr);
    StyledText* scheduleLine() const { return m_schedule; }

private:
    StyledText* m_schedule;
};

class VisitCard : public GlassCard {
    Q_OBJECT
public:
    struct Args {
        QJsonObject visit;
        bool last = false;
        bool expanded = false;
        std::function<void(bool expanded)> onExpanded;
    };
    explicit VisitCard(Args args, QWidget* parent = nullptr);
    bool isExpanded() const { return m_args.expanded; }
    // The tint of the card: none for the last visit, amber to book, sky otherwise.
    ColorRef accent() const;
    StyledText* dateLine() const { return m_dateLine; }
    QStringList shownQuestions() const;
    TextLink* moreLink() const { return m_more; }

private:
    void build();
    Args m_args;
    QWidget* m_body = nullptr;
    StyledText* m_dateLine = nullptr;
    TextLink* m_more = nullptr;
};

class RemindRow : public QWidget {
    Q_OBJECT
public:
    RemindRow(bool value, const QString& time, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    ToggleRow* toggle() const { return m_toggle; }

private:
    ToggleRow* m_toggle;
};

#pragma once
// The Time tab: today's entries and plans from the journal and, by period, the balances of the last
// days (time_period.cpp). One load reads the journal and its four companions at once, then counts the days'
// minutes on the thread pool; the latest reply wins, whichever count ends first.
#include "features/journal/journal_time.h"

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class PeriodPicker;
class QVBoxLayout;
class ScrollController;
class SubPage;

class TimeScreen : public QWidget {
    Q_OBJECT
public:
    struct Args {
        // The shell's openChat: shows the chat, with the text in the composer when given.
        std::function<void(std::optional<QString>)> onOpenChat;
        // The tab's controller in the shell; none when the screen is pushed as a page.
        ScrollController* scrollController = nullptr;
        // Opens on the week instead of today (the home screen's week review).
        bool weekMode = false;
    };

    // What the focus and planning features plug in as they land; each is optional.
    struct Hooks {
        // The focus card for the slot under the header, shown while "exp_focus" is on. `onDelivered`
        // is for the card to call once a session reached the server.
        std::function<QWidget*(TimeScreen*, std::function<void()> onDelivered)> focusCard;
        // Started, not awaited, at each load while "exp_focus" is on.
        std::function<void()> focusSync;
        // The edit button of an editable plan row, or null.
        std::function<QWidget*(QWidget* context, const QJsonObject& block)> planEditButton;
        // Pushes the plan calendar; without it the header has no calendar button.
        std::function<void(QWidget* context)> planCalendar;
        // The week cards of the week view. Each takes the screen's week data and calls `onChanged` with the
        // server's answer after a successful choice.
        using WeekChanged = std::function<void(const QJsonObject& week)>;
        std::function<QWidget*(const QJsonObject& week, WeekChanged onChanged)> weekDecisionCard;
        std::function<QWidget*(
            const QJsonObject& week, WeekChanged onChanged, std::function<void(std::optional<QString>)> onOpenChat)>
            weekPlanCard;
        std::function<QWidget*(const QList<QJsonObject>& history)> pastDecisions;
        // Subscribes to week answers given anywhere (the home screen too); the screen ends the connection.
        std::function<QMetaObject::Connection(QObject* context, WeekChanged onAnswer)> weekAnswered;
    };
    static void setHooks(Hooks hooks);
    static const Hooks& hooks();
    // How long after a delivered focus session the screen reads again (4 s; tests shorten it).
    static void setFocusReloadDelay(std::chrono::milliseconds delay);
    // How a load counts its days' minutes (journalDayMinutes on the thread pool); tests hold the counts
    // to finish them in an order of their own. None puts the thread pool back.
    using MinuteCount
        = std::function<QFuture<std::optional<QHash<QString, DayMinutes>>>(const QList<QJsonObject>& days)>;
    static void setMinuteCountForTesting(MinuteCount count);

    explicit TimeScreen(Args args, QWidget* parent = nullptr);
    ~TimeScreen() override;

    // Reads everything again; never fails: a failure lands in `error`.
    QCoro::Task<void> load();

    // The journal days, newest first; none before the first good load.
    const std::optional<QList<QJsonObject>>& days() const { return m_days; }
    const QList<QJsonObject>& adjacent() const { return m_adjacent; }
    // Each loaded day's minutes by category, keyed by its date.
    const QHash<QString, DayMinutes>& dayMinutes() const { return m_dayMinutes; }
    const QList<QJsonObject>& reviews() const { return m_reviews; }
    const QJsonObject& balance() const { return m_balance; }
    const QList<QJsonObject>& screenDays() const { return m_screenDays; }
    const QJsonObject& week() const { return m_week; }
    std::exception_ptr error() const { return m_error; }
    // 0 for today, else the period's length in days.
    int tab() const { return m_tab; }
    const std::optional<QString>& focusItem() const { return m_focusItem; }
    // The row of the focused plan item, when today's view shows it.
    QWidget* planRow() const { return m_planRow; }
    SubPage* page() const { return m_page; }
    PeriodPicker* picker() const { return m_picker; }

    // Shows another period (0 for today) and lets go of the highlighted plan item; the shown one stays.
    void _choosePeriod(int days);

    // The week answered elsewhere (a choice or a plan answer) replaces the loaded week.
    void _weekAnswered(const std::optional<QJsonObject>& week);

    // Today's blocks in the display zone, in start order, from every loaded day: an entry begun long ago
    // may still run.
    static QList<QJsonObject> todayBlocks(
        const QList<QJsonObject>& days, const QList<QJsonObject>& adjacent, const QDate& today);

    // Where the focused row's top settles in the viewport, and how long the scroll takes.
    static constexpr qreal kPlanAlignment = 0.35;
    static constexpr int kPlanScrollMs = 180;

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void renderFocusSlot();
    void addToday(QVBoxLayout* list);
    void addPeriod(QVBoxLayout* list, int length);
    void addWeek(QVBoxLayout* list);
    void _planRequested();
    void _scrollToPlanItem();

    Args m_args;
    SubPage* m_page;
    QWidget* m_focusSlot;
    QVBoxLayout* m_focusLayout;
    QPointer<QWidget> m_focusCard;
    PeriodPicker* m_picker;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    QPointer<QWidget> m_planRow;

    std::optional<QList<QJsonObject>> m_days;
    QList<QJsonObject> m_adjacent;
    QHash<QString, DayMinutes> m_dayMinutes;
    QList<QJsonObject> m_reviews;
    QJsonObject m_balance;
    QList<QJsonObject> m_screenDays;
    QJsonObject m_week;
    std::exception_ptr m_error;
    int m_tab = 0;
    std::optional<QString> m_focusItem;
    // Journal replies so far: a count whose reply is no longer the latest is dropped.
    quint64 m_replies = 0;
    QList<QMetaObject::Connection> m_listeners;
};

#pragma once
// The Today page, tab 0: the day status, the overview of the day and the items that ask for attention,
// all from one read of "/api/home" plus a few secondary reads, reloaded on retry and data changes.
#include "features/today/morning_task.h"
#include "features/today/tile_data.h"
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class DayStatus;
class QVBoxLayout;
class ScrollController;
class SubPage;
class TelegramCard;
class WeekDecisionCard;
class WeekPlanCard;

// What the home tiles are drawn from: the home reply and the secondary reads (absent when they failed).
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    struct Args {
        // The shell's openChat: shows the chat, with the text in the composer when given.
        std::function<void(std::optional<QString>)> onOpenChat;
        // The shell's controller of tab 0.
        ScrollController* scrollController = nullptr;
        bool activeTab = true;
    };

    // The pages the Today tab opens that live with the journal and planning screens. Each is optional:
    // a row or button without its page is not offered.
    struct Routes {
        // The add-task editor for one of these lists (id to title, in order).
        std::function<void(QWidget*, QList<std::pair<QString, QString>>)> addTask;
        // The evening review; `evening` is none when the sheet must read it itself. True when saved.
        std::function<QCoro::Task<bool>(QWidget*, std::optional<QJsonObject>)> eveningReview;
        std::function<void(QWidget*)> weekReview;
        std::function<void(QWidget*)> planCalendar;
        // The edit button of an editable plan row of the day status, or null.
        std::function<QWidget*(QWidget* context, const QJsonObject& row)> planEditButton;
    };
    static void setRoutes(Routes routes);
    static const Routes& routes();

    // Starts the page's first read of the day before the page exists: start-up calls it once the
    // session and persona are known, so the read is under way while the shell is built. The first
    // load of the same account within a minute takes it instead of asking again.
    static void readAhead();
    // Whether a read made ahead waits to be taken and has answered.
    static bool readAheadAnswered();

    explicit HomeScreen(Args args, QWidget* parent = nullptr);
    ~HomeScreen() override;

    // Reads the day again; the newest of overlapping loads wins.
    QCoro::Task<void> load();

    const std::optional<QJsonObject>& home() const { return m_home; }
    const QJsonObject& brief() const { return m_brief; }
    const QJsonObject& week() const { return m_week; }
    const QList<QJsonObject>& insights() const { return m_insights; }
    const TileData& tiles() const { return m_tiles; }
    std::exception_ptr error() const { return m_error; }
    const std::optional<QDateTime>& loadedAt() const { return m_loadedAt; }
    bool fromCache() const { return m_fromCache; }
    int loadGeneration() const { return m_loadGen; }
    SubPage* page() const { return m_page; }
    // The chat opener it was given, for the pages it opens.
    const std::function<void(std::optional<QString>)>& onOpenChat() const { return m_args.onOpenChat; }
    DayStatus* dayStatus() const { return m_status; }
    MorningTaskStep* morningStep() const { return m_morning; }
    const std::optional<QString>& morningKey() const { return m_morningKey; }
    // The week cards while the week waits for an answer, else null.
    WeekDecisionCard* weekDecisionCard() const { return m_decision; }
    WeekPlanCard* weekPlanCard() const { return m_plan; }
    bool overviewOpen() const { return m_overviewOpen; }
    void setOverviewOpen(bool open);

    // Whether the reply's evening belongs to the day the brief shows now.
    static bool eveningIsToday(const QJsonObject& home, const QDateTime& now);
    // The lists to offer for a new task: each list's id and title, skipping lists without a text id.
    static QList<std::pair<QString, QString>> listChoices(const std::optional<QJsonObject>& lists);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    void renderHeader();
    void updateStatus();
    MorningTaskStep::Args morningArgs();
    void updateWeek();
    void reloadAfterChange();
    void _weekChanged(const QJsonObject& week);
    QWidget* overview();
    QWidget* healthSection();
    QWidget* pickedSection();
    QWidget* studySection();
    QJsonObject cardBlocks() const;
    void hideInsight(const QJsonObject& insight);
    void addTask();
    QCoro::Task<void> openEvening();

    Args m_args;
    SubPage* m_page;
    QWidget* m_trailing;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    QWidget* m_after;
    QVBoxLayout* m_afterLayout;
    DayStatus* m_status;
    // One step for the page's life: its choice, timer and ticked mark outlive every rebuild.
    MorningTaskStep* m_morning;
    QWidget* m_nudge = nullptr;
    // Kept across redraws, so a choice in flight and a card's own flags survive a reload.
    QWidget* m_weekSlot;
    WeekDecisionCard* m_decision = nullptr;
    WeekPlanCard* m_plan = nullptr;

    std::optional<QJsonObject> m_home;
    QList<QJsonObject> m_insights;
    QJsonObject m_week;
    std::exception_ptr m_error;
    TileData m_tiles;
    std::optional<QString> m_morningKey;
    // What the day status and the week cards were last built from: a build from the same data (the
    // insights and tiles steps of a load) leaves them, and their open lists and editors, as they are.
    std::optional<std::pair<QJsonObject, std::optional<QString>>> m_statusBuiltFrom;
    std::optional<std::pair<QJsonObject, QDate>> m_weekBuiltFrom;
    bool m_overviewOpen = false;
    // Where the overview's chevron stood at the last build.
    bool m_chevronOpen = false;
    QJsonObject m_brief;
    std::optional<QDateTime> m_loadedAt;
    bool m_fromCache = false;
    int m_loadGen = 0;
    bool m_wideTitle = false;
    QList<QMetaObject::Connection> m_listeners;
    // The compact messenger card of the load `m_telegramGen`.
    QPointer<TelegramCard> m_telegram;
    int m_telegramGen = -1;
    // The health data last given to the health block, and what the block shows now.
    QJsonObject m_healthGiven;
    QJsonObject m_healthShown;
};

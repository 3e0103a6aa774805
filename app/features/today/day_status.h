#pragma once
// Where the day stands at this minute: the schedule from now on, the tasks still open, the row that
// closes the day, and below whether the day is closed, what not to forget, the day's sentence and the
// phone time. Reads only what the home screen hands it; redraws just after every minute boundary.
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QTimer;
class QVBoxLayout;

class DayStatus : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QJsonObject brief;
        QJsonObject evening;
        std::optional<QString> headline;
        std::optional<qint64> totalMinutes;
        std::optional<QString> morningKey;
        // Placed as given; the status takes them over and drops those of the previous configuration.
        QWidget* morningStep = nullptr;
        QWidget* eveningRow = nullptr;
        QWidget* weekRow = nullptr;
        std::function<void()> onCalendar;
        std::function<void()> onReload;
        // The edit button of an editable schedule row, or null.
        std::function<QWidget*(QWidget* context, const QJsonObject& row)> planEditButton;
    };

    explicit DayStatus(Args args, QWidget* parent = nullptr);
    ~DayStatus() override;

    // A new configuration from the home screen; the state (day, expanded list, timer) stays.
    void setArgs(Args args);
    // Takes the date again: a new date collapses the task list and asks for a reload.
    void refresh();
    bool isWide() const { return m_wide; }
    bool isExpanded() const { return m_expanded; }
    const QString& day() const { return m_day; }
    // The milliseconds until just after the next minute boundary of the calendar clock.
    static int msToNextMinute();
    QTimer* minuteTimer() const { return m_timer; }

    // The values of one build, exposed for the tests of this view.
    struct Values {
        QJsonObject projected;
        bool isProjected = false;
        QList<QJsonObject> rows;
        int current = -1;
        QList<bool> started;
        QList<QJsonObject> tasks;
        QList<QJsonObject> take;
        QList<QJsonObject> tomorrow;
        QString sentence;
        QJsonObject closed;
        bool dayClosed = false;
        bool noCalendarData = false;
    };
    static Values values(const Args& args, const QDateTime& now);
    // The end of a schedule row for the comparison with now: "24:00" past midnight, "start" without an end.
    static QString endsAt(const QJsonObject& row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void schedule();
    void render();
    void detachParts();
    QWidget* scheduleBlock(const Values& values);
    QWidget* scheduleRow(const QJsonObject& row, bool current, bool started);
    QWidget* rest(const Values& values, bool fold);
    QWidget* taskRow(const QJsonObject& task);
    QWidget* taskList(const QList<QJsonObject>& tasks);
    QWidget* closeDay();
    QWidget* below(const Values& values);

    Args m_args;
    QTimer* m_timer;
    bool m_expanded = false;
    bool m_foldOpen = false;
    QString m_day;
    bool m_wide = false;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout;
    // Task rows by identity, kept across redraws so a tick in flight, focus and state survive.
    QHash<QString, QPointer<QWidget>> m_rows;
    QSet<QString> m_placed;
};

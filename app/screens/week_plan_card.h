#pragma once
// The week plan laid out by day, with its answer (confirm, decline, or talk it over in the chat), and
// the list of changes chosen in past weeks.
#include <QtCore/QDate>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class GlassCard;

class WeekPlanCard : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QJsonObject week;
        // Gets the server's overview after a successful answer, while the card is shown.
        std::function<void(const QJsonObject& week)> onChanged;
        std::function<void(std::optional<QString>)> onOpenChat;
    };
    explicit WeekPlanCard(Args args, QWidget* parent = nullptr);

    void setWeek(const QJsonObject& week);
    const QJsonObject& week() const { return m_args.week; }

    // "plan" of "current", or an empty object.
    static QJsonObject planOf(const QJsonObject& week);
    // A plan with days, in a week that is not over, not declined.
    static bool visible(const QJsonObject& week);
    // The label of a plan day: Today, Tomorrow, else its weekday and date, by calendar days.
    static QString _day(const QDate& date);

    // Sends "confirm" or "decline".
    QCoro::Task<void> answer(QString action);
    bool busy() const { return m_busy; }

private:
    void render();

    Args m_args;
    bool m_busy = false;
    GlassCard* m_card;
};

// The changes chosen in past weeks, the first six, with what the user said of them.
class PastDecisions : public QWidget {
    Q_OBJECT
public:
    explicit PastDecisions(const QList<QJsonObject>& history, QWidget* parent = nullptr);

    static constexpr int kShown = 6;
    // The entries it shows, in order.
    static QList<QJsonObject> shown(const QList<QJsonObject>& history);
};

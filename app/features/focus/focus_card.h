#pragma once
// The focus card of the time screen: start a session and see today's ones (idle), watch the time
// left, pause, resume and finish (running), then say whether it worked and tick completed tasks
// (ask). It follows the focus controller by itself; the host only shows it and reloads on delivery.
#include "features/focus/focus.h"
#include "ui/tokens.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class GlassCard;
class QTimer;
class FocusClock;

class FocusCard : public QWidget {
    Q_OBJECT
public:
    // `onDelivered` runs whenever a finished session has reached the server.
    explicit FocusCard(std::function<void()> onDelivered, QWidget* parent = nullptr);
    ~FocusCard() override;

    // The 1 s ticker runs only while a session runs.
    bool ticking() const;
    // Tests shorten the tick.
    static void setTickInterval(std::chrono::milliseconds interval);

private:
    void _changed();
    void _tick();
    void render();
    QWidget* idleView();
    QWidget* runningView(const QJsonObject& session);
    QWidget* askView(const QJsonObject& session);
    QString remainingText(const QJsonObject& session) const;
    QCoro::Task<void> _answer(QString outcome);
    QCoro::Task<void> _call(QString method);
    QCoro::Task<void> _openStart();

    std::function<void()> m_onDelivered;
    GlassCard* m_card;
    QWidget* m_holder;
    std::optional<Hue> m_tint;
    QPointer<QWidget> m_content;
    QPointer<FocusClock> m_clock;
    QTimer* m_ticker = nullptr;
    std::optional<QString> m_lastId;
    bool m_closed = false;
    QStringList m_chosenRefs;
};

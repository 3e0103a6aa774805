#pragma once
// The medicines card of the home screen: a glance at today, this week's compact pill box where a tap
// on a pill marks the dose, and the next visit; a tap anywhere else opens the medicines page.
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

class GlassCard;
class PillBox;
class StyledText;

// Whether any day recorded an intake or has a dose marked taken (the boolean true only).
bool hasWeekIntakeHistory(const QList<QJsonObject>& days);

class HealthBlock : public QWidget {
    Q_OBJECT
public:
    HealthBlock(QJsonObject descriptor, QJsonObject data, QWidget* parent = nullptr);

    const QJsonObject& descriptor() const { return m_descriptor; }
    const QJsonObject& data() const { return m_data; }
    bool isBusy() const { return m_busy; }
    // The home screen's health data, when it passes a different map.
    void setData(QJsonObject data);

    // Opens the medicines page and, once the user leaves it, reads this week again.
    QCoro::Task<void> open();
    QCoro::Task<void> mark(QString date, QString id, bool taken);

    GlassCard* card() const { return m_card; }
    PillBox* box() const { return m_box; }
    StyledText* statusText() const { return m_status; }

signals:
    // A reply of the block's own requests became its data.
    void dataReplaced(const QJsonObject& data);

private:
    void rebuild();
    void replaceData(const QJsonObject& data);

    QJsonObject m_descriptor;
    QJsonObject m_data;
    bool m_busy = false;
    GlassCard* m_card;
    PillBox* m_box = nullptr;
    StyledText* m_status = nullptr;
};

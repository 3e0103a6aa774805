#pragma once
#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>

// The medicines card of the home screen, made from its block descriptor and the health data.
class HealthBlock : public QWidget {
    Q_OBJECT
public:
    HealthBlock(QJsonObject descriptor, QJsonObject data, QWidget* parent = nullptr);

    const QJsonObject& descriptor() const { return m_descriptor; }
    const QJsonObject& data() const { return m_data; }

private:
    QJsonObject m_descriptor;
    QJsonObject m_data;
};

#pragma once
// The server's active protocols under a chat: each a card with its text and answer buttons. A button
// sends its action and shows the server's reply; "photo" hands over to the alarm's photo step. Every
// read of the protocols also lets the host end a wake mode the server saw done.
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

class ProtocolCard : public QWidget {
    Q_OBJECT
public:
    explicit ProtocolCard(QWidget* parent = nullptr);
    ~ProtocolCard() override;

    // Cards shown at once; the protocols after them are counted in a line below.
    static constexpr int kShownCards = 3;

    const QList<QJsonObject>& active() const { return m_active; }
    const std::optional<QString>& sendingName() const { return m_sendingName; }

    QCoro::Task<void> _load();
    QCoro::Task<void> _tap(QJsonObject protocol, QJsonObject button);
    void _onPush();

Q_SIGNALS:
    // A load finished, whatever its outcome.
    void loaded();

private:
    void redraw();

    QList<QJsonObject> m_active;
    std::optional<QString> m_sendingName;
    QVBoxLayout* m_column;
    QList<QWidget*> m_cards;
};

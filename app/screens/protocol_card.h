#pragma once
// The server's active protocols under a chat: each a card with its text and answer buttons, all of them
// in the server's order, built in slices as the cards box scrolls. A button sends its action and shows
// the server's reply; "photo" hands over to the alarm's photo step. Every read of the protocols also
// lets the host end a wake mode the server saw done.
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

    // A button's label is cut here: far beyond any answer a button offers, and one line still fits a card.
    static constexpr qsizetype kLabelChars = 60;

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
    // Every button of every card on or off, without building the cards again.
    void enableButtons();

    QList<QJsonObject> m_active;
    std::optional<QString> m_sendingName;
    QVBoxLayout* m_column;
    QWidget* m_cards = nullptr;
};

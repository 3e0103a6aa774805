#pragma once
// The setting changes the assistant proposed, as amber cards under every chat with No and Yes, all of
// them in the server's order, built in slices as the cards box scrolls. The server applies nothing by
// itself: the cards follow the settings document's "pending" list, and an answer goes back to the
// server, whose reply is the new document.
#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

class PendingSettings : public QWidget {
    Q_OBJECT
public:
    explicit PendingSettings(QWidget* parent = nullptr);

    // The id whose answer is in flight; every card's buttons wait meanwhile.
    const std::optional<QString>& answering() const { return m_answering; }
    QCoro::Task<void> answer(QJsonObject proposal, bool yes);

protected:
    void changeEvent(QEvent* e) override;

private:
    // `force`: build again even when the proposals are those shown.
    void redraw(bool force = true);
    // Every card's buttons on or off as the answer in flight asks, without building the cards again.
    void enableButtons();

    QVBoxLayout* m_column;
    std::optional<QString> m_answering;
    // What the cards show now, so a settings change that leaves them alone builds nothing.
    std::optional<QList<QJsonObject>> m_shown;
};

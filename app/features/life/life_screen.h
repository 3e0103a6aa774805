#pragma once
// The improvements page: what the assistant noticed over the last weeks and its suggestions for
// change, with the answers to them, the trials under way, the review schedule and the history. All of
// it is one server document that every write returns whole; while the server prepares a review the
// page reads it again every few seconds, with at most one timer armed.
#include "ui/column_swap.h"
#include "ui/layout.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QTimer;
class QVBoxLayout;

class LifeScreen : public SubPage {
    Q_OBJECT
public:
    explicit LifeScreen(QWidget* parent = nullptr);
    ~LifeScreen() override;

    // Reads the document; a failure keeps what is shown and, while that is busy, keeps polling.
    QCoro::Task<void> load();
    using QWidget::show;
    // Puts a document on screen and arms the poll when it is busy.
    void show(const QJsonObject& document);
    // Reads the insights; a failure changes nothing.
    QCoro::Task<void> loadInsights();
    // Runs one write unless offline; its reply is shown, `done` toasted after success.
    QCoro::Task<void> send(std::function<QCoro::Task<QJsonObject>()> write, std::optional<QString> done = {});
    QCoro::Task<void> answer(QJsonValue id, QString action, std::optional<QJsonObject> edits = {});
    // The rephrase dialog, then the answer with what the user changed.
    QCoro::Task<void> reword(QJsonObject suggestion, bool weekOpen);

    const std::optional<QJsonObject>& document() const { return m_document; }
    std::exception_ptr error() const { return m_error; }
    bool isSending() const { return m_sending; }
    const QList<QJsonObject>& insights() const { return m_insights; }
    bool isPollArmed() const;
    QWidget* content() const { return m_content; }

    // The poll's interval (5 s); tests shorten it.
    static void setPollInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds pollInterval();

    // The insights worth showing: not resolved, newest "date" first as text.
    static QList<QJsonObject> shownInsights(const QJsonObject& reply);

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> refresh();
    void armPoll();
    void cancelPoll();
    void render();
    void renderDocument(const QJsonObject& document);

    QWidget* m_content;
    QVBoxLayout* m_column;
    ColumnSwap m_focus;
    QTimer* m_poll;
    std::optional<QJsonObject> m_document;
    std::exception_ptr m_error;
    bool m_sending = false;
    QList<QJsonObject> m_insights;
    QList<QMetaObject::Connection> m_listeners;
};

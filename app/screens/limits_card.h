#pragma once
// The settings card of the AI subscription limits: both windows, a hint with a one-tap model switch,
// today's use by kind, the week's tokens and its forecast, and the way to the statistics page. It
// reads once when first shown and again only after a switch; the settings page makes a new card when
// a model setting changes.
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class GlassCard;
class QVBoxLayout;

class LimitsCard : public QWidget {
    Q_OBJECT
public:
    explicit LimitsCard(QWidget* parent = nullptr);

    // Reads the usage, then the week's analytics; a failed read keeps what the card had.
    QCoro::Task<void> load();
    // Moves the model the hint names into its setting, then reads again; failures say nothing.
    QCoro::Task<void> switchModel();

    const std::optional<QJsonObject>& usage() const { return m_usage; }
    const std::optional<QJsonObject>& analytics() const { return m_analytics; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    QWidget* windowRow(const QString& name, const QString& title, const QJsonValue& window);
    QWidget* hintRow(const QJsonObject& hint);
    void openUsage();

    GlassCard* m_card;
    QVBoxLayout* m_list;
    std::optional<QJsonObject> m_usage;
    std::optional<QJsonObject> m_analytics;
    // The kinds of the newest day in the reply's order; empty for a disk copy.
    QStringList m_kindOrder;
    bool m_started = false;
};

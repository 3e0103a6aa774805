#pragma once
// "Mechanics and AI": one switch per automatic job of the server's registry section "mechanics", with
// what each spent in the last seven days, the economy switch, and the spending of everything else the
// assistant runs. Like the settings page it keeps no copy of the values and rebuilds from the settings
// document; the spending comes from one uncached read whose failures stay silent.
#include "ui/column_swap.h"
#include "ui/layout.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

// A token count in short form: "999", "2 k", "1.2 M".
QString shortTokens(qint64 n);

class MechanicsScreen : public SubPage {
    Q_OBJECT
public:
    explicit MechanicsScreen(QWidget* parent = nullptr);

    // Reads the last seven days' spending; a failure keeps what the page had.
    QCoro::Task<void> loadUsage();
    // Writes one switch; a failure is told as a toast and the server's value stays shown.
    QCoro::Task<void> save(QString key, QJsonValue value);
    // The spending text of one usage key.
    QString spent(const QString& key) const;

    const std::optional<QJsonObject>& usage() const { return m_usage; }
    bool isSaving() const { return m_saving; }
    QWidget* content() const { return m_content; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QCoro::Task<void> refresh();

    QVBoxLayout* m_holder;
    QWidget* m_content = nullptr;
    ColumnSwap m_swap;
    std::optional<QJsonObject> m_usage;
    // The keys of the usage map in the reply's order.
    QStringList m_usageOrder;
    bool m_saving = false;
};

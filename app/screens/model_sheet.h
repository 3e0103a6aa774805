#pragma once
// The sheet where the user picks the model that answers in the chat and its reasoning depth, and
// sees what is left of the usage limits. It marks only what the server reports as current.
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class QVBoxLayout;

class ModelSheet : public QWidget {
    Q_OBJECT
public:
    explicit ModelSheet(QWidget* parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> pick(QString key, QString id);

    const std::optional<QString>& savingKey() const { return m_saving; }
    const std::optional<QJsonObject>& settings() const { return m_settings; }

private:
    void redraw();
    QWidget* content();

    QVBoxLayout* m_column;
    QPointer<QWidget> m_body;
    std::optional<QJsonObject> m_settings;
    std::optional<QJsonObject> m_usage;
    std::optional<QString> m_saving;
    std::exception_ptr m_error;
};

// Opens the sheet over the context's window and completes when it closes.
QCoro::Task<void> showModelSheet(QWidget* context);

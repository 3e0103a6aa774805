#pragma once
// The sheet where the user picks the model that answers in the chat and its reasoning depth, and
// sees what is left of the usage limits. It marks only what the server reports as current.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class QVBoxLayout;
class RadioRow;
class SlicedColumn;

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
    QWidget* tail();
    // The model rows, kept across redraws while the server's list stays the same.
    void modelRows();
    RadioRow* modelRow(qsizetype index);
    std::function<void()> modelTap(const QJsonObject& model, bool selected);

    QVBoxLayout* m_column;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_tail;
    QWidget* m_rowsHolder;
    std::optional<QJsonObject> m_settings;
    std::optional<QJsonObject> m_usage;
    std::optional<QString> m_saving;
    std::exception_ptr m_error;
    QPointer<SlicedColumn> m_rows;
    QJsonArray m_rowsFrom;
    QList<QJsonObject> m_models; // the object items of the list, in order
    QList<RadioRow*> m_modelRows; // the rows built so far, by index into m_models
};

// Opens the sheet over the context's window and completes when it closes.
QCoro::Task<void> showModelSheet(QWidget* context);

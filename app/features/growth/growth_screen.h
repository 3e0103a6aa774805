#pragma once
// The goals page, tab 10: goals in progress with their steps, achievements to go for and those earned,
// bright moments, and the goals reached or paused, all from one growth document. Its one write marks a
// step done, which also confirms a step the assistant marked by itself.
#include "ui/layout.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class QVBoxLayout;

class GrowthScreen : public SubPage {
    Q_OBJECT
public:
    explicit GrowthScreen(QWidget* parent = nullptr);
    ~GrowthScreen() override;

    // Reads the document; a failure keeps the one on screen.
    QCoro::Task<void> load();
    // The objects under `key` in the document; empty without one.
    QList<QJsonObject> list(const QString& key) const;
    // Asks, then marks the step; the reply replaces the document.
    QCoro::Task<void> tapStep(QJsonValue goal, qint64 index, QString text);

    const std::optional<QJsonObject>& document() const { return m_document; }
    std::exception_ptr error() const { return m_error; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    QVBoxLayout* m_column;
    std::optional<QJsonObject> m_document;
    std::exception_ptr m_error;
    QList<QMetaObject::Connection> m_listeners;
};

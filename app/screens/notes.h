#pragma once
// The workspace's notes: the page of tab 13 (all notes and weekly reviews, or the topics).
#include "ui/layout.h"

#include <QtCore/QJsonObject>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class StyledText;

class NotesScreen : public SubPage {
    Q_OBJECT
public:
    explicit NotesScreen(QWidget* parent = nullptr);

    const std::optional<QList<QJsonObject>>& reviews() const { return m_reviews; }
    const QList<QJsonObject>& notes() const { return m_notes; }
    const QList<QJsonObject>& topics() const { return m_topics; }
    bool topicsShown() const { return m_topicsShown; }
    int loadCounter() const { return m_loadCounter; }
    void showTopics(bool topics);

    QCoro::Task<void> _load();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    QCoro::Task<void> openNote(QString id);

    std::optional<QList<QJsonObject>> m_reviews;
    QList<QJsonObject> m_notes;
    QList<QJsonObject> m_topics;
    bool m_topicsShown = false;
    int m_loadCounter = 0;
    std::exception_ptr m_error;
    bool m_started = false;
    QPushButton* m_allButton;
    QPushButton* m_topicsButton;
    QWidget* m_body = nullptr;
};

// How a weekly review reads: a first-level heading at its very start is its title, the rest its body;
// without one, the id is the title and the whole text the body.
struct ReviewView {
    QString title;
    QString body;
};
ReviewView reviewView(const QString& id, const QString& text);

// The page of a review: its body as Markdown under its title. Not yet pushed.
QWidget* createReviewPage(const ReviewView& review);

// Factory the shell uses for tab 13.
QWidget* createNotesPage(QWidget* parent = nullptr);

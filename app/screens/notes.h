#pragma once
// The workspace's notes: the page of tab 13 (all notes and weekly reviews, or the topics) and the page
// of one workspace note with its editor, which saves against the revision it was loaded with.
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

class WorkspaceNote : public SubPage {
    Q_OBJECT
public:
    explicit WorkspaceNote(QString noteId, QWidget* parent = nullptr);
    ~WorkspaceNote() override;

    // Pushes the note's page on the navigator above `context`; completes when the page is closed.
    static QCoro::Task<void> open(QWidget* context, QString noteId);

    const QString& noteId() const { return m_noteId; }
    const std::optional<QJsonObject>& note() const { return m_note; }
    bool isEditing() const { return m_editing; }
    bool isSaving() const { return m_saving; }

    QCoro::Task<void> _load();
    void _edit();
    QCoro::Task<void> _save();
    void cancelEdit();

    static constexpr int kTitleLimit = 160;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void buildEditor();
    void syncEditor();
    void fitMarkdownField();

    QString m_noteId;
    std::optional<QJsonObject> m_note;
    std::exception_ptr m_error;
    bool m_editing = false;
    bool m_saving = false;
    bool m_started = false;
    QToolButton* m_editButton;
    QWidget* m_statusBox;
    QWidget* m_editorBox;
    QWidget* m_viewBox;
    QWidget* m_status = nullptr;
    QWidget* m_view = nullptr;
    QWidget* m_editor = nullptr;
    QLineEdit* m_title = nullptr;
    StyledText* m_counter = nullptr;
    QPlainTextEdit* m_markdown = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Factory the shell uses for tab 13.
QWidget* createNotesPage();

#pragma once
// One workspace note: its Markdown under its title, and the editor that saves it with the revision it
// was read at, so a newer note is never overwritten.
#include "ui/layout.h"

#include <QtCore/QJsonObject>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class StyledText;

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
    void changeEvent(QEvent* event) override;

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
    StyledText* m_titleLabel = nullptr;
    QLineEdit* m_title = nullptr;
    StyledText* m_counter = nullptr;
    QPlainTextEdit* m_markdown = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

#pragma once
// One month's story: the Markdown the assistant wrote, asking it to add something, and editing the text
// by hand in a full page. A save that fails keeps the typed text, with the version its edit began from,
// so nothing typed is lost and a retry cannot silently overwrite what the assistant added meanwhile.
#include "ui/layout.h"
#include "ui/overlays.h"

#include <QtCore/QJsonObject>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class WhileWriting;

// "yyyy-MM" as the month's name and year in the persona's language; the key itself when it does not parse.
QString storyMonthTitle(const QString& month);

// The ask dialog: one field of two to five lines, Cancel and Ask.
class StoryAskDialog : public ModalOverlay {
    Q_OBJECT
public:
    explicit StoryAskDialog(QWidget* window);
    QPlainTextEdit* field() const { return m_field; }
    QPushButton* askButton() const { return m_ask; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The trimmed request, or an empty text when the dialog was cancelled or left.
    static QCoro::Task<QString> ask(QWidget* context);

protected:
    QRect panelRect(const QSize& window) const override;

private:
    QPlainTextEdit* m_field;
    QPushButton* m_ask;
    QPushButton* m_cancel;
};

// The full page that edits a story: a bar with back, the month and Save, then the text filling the page.
class StoryEditor : public QWidget {
    Q_OBJECT
public:
    StoryEditor(const QString& month, const QString& text, QWidget* parent = nullptr);
    QPlainTextEdit* field() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    // Set by Save: the text exactly as typed.
    const std::optional<QString>& result() const { return m_result; }

    // Pushes the editor above `context` and completes when it closes: the text on Save, none on back.
    static QCoro::Task<std::optional<QString>> edit(QWidget* context, QString month, QString text);

Q_SIGNALS:
    void saved(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void close();
    QPlainTextEdit* m_field;
    QPushButton* m_save;
    std::optional<QString> m_result;
};

class StoryPageScreen : public SubPage {
    Q_OBJECT
public:
    // A text typed in the editor that is not saved yet. It goes with the version of the latest answer, so a
    // reload in between lets it replace the newer text.
    struct PendingEdit {
        QString text;
    };

    explicit StoryPageScreen(QString month, QWidget* parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> ask();
    // Opens the editor, then saves what it gave.
    QCoro::Task<void> edit();

    const QString& month() const { return m_month; }
    const std::optional<QJsonObject>& answer() const { return m_answer; }
    std::exception_ptr error() const { return m_error; }
    const std::optional<PendingEdit>& pendingEdit() const { return m_pending; }
    // The server writes this very month now.
    bool isWriting() const;
    WhileWriting* writing() const { return m_writing; }
    // Null before the first answer.
    QPushButton* editButton() const { return m_edit; }
    QPushButton* askButton() const { return m_ask; }

    // The read of a month's story; the key percent-encoded, so it can only ever be the one value.
    static QString path(const QString& month);

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> save(QString text);
    void render();

    QString m_month;
    QVBoxLayout* m_column;
    WhileWriting* m_writing;
    std::optional<QJsonObject> m_answer;
    std::exception_ptr m_error;
    std::optional<PendingEdit> m_pending;
    QPushButton* m_edit = nullptr;
    QPushButton* m_ask = nullptr;
};

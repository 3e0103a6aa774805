#pragma once
// What helped in hard moments: short entries the assistant keeps when the user says something helped,
// each with its kind of situation, its day and maybe a quote. Each can be reworded or deleted.
#include "ui/layout.h"
#include "ui/overlays.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// What the edit dialog closed with: nothing, a text to save, or the wish to delete.
struct HelpedEdit {
    enum class Kind { none, save, remove };
    Kind kind = Kind::none;
    QString text;
};

// The edit dialog: one field of one to four lines, at most 200 characters with a counter, and the
// Delete, Cancel and Save actions.
class HelpedEditDialog : public ModalOverlay {
    Q_OBJECT
public:
    HelpedEditDialog(QWidget* window, const QString& text);
    QPlainTextEdit* field() const { return m_field; }
    StyledText* counter() const { return m_counter; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }
    static constexpr int kMaxLength = 200;

    // Opens the dialog over the context's window; Save gives the trimmed text.
    static QCoro::Task<HelpedEdit> ask(QWidget* context, QString text);

protected:
    QRect panelRect(const QSize& window) const override;

private:
    QPlainTextEdit* m_field;
    StyledText* m_counter;
    QPushButton* m_delete;
    QPushButton* m_cancel;
    QPushButton* m_save;
};

class HelpedScreen : public SubPage {
    Q_OBJECT
public:
    explicit HelpedScreen(QWidget* parent = nullptr);

    QCoro::Task<void> load();
    // The edit dialog for an entry, then its write.
    QCoro::Task<void> act(QJsonObject entry);

    const std::optional<QList<QJsonObject>>& entries() const { return m_entries; }
    std::exception_ptr error() const { return m_error; }

    // The muted line of an entry: the situation's label, and its day when that parses.
    static QString situationLine(const QJsonObject& entry);

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> send(QJsonObject body);
    void render();

    QVBoxLayout* m_column;
    std::optional<QList<QJsonObject>> m_entries;
    std::exception_ptr m_error;
};

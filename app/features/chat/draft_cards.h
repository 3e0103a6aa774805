#pragma once
// The messages the assistant prepared for the user to send, under the main chat: a stack of cards
// (send, cancel, edit, read in full) loaded from the server and reloaded when something may have
// changed. Every action is the server's to perform; it answers with a result text and the new list.
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppSheet;
class QPlainTextEdit;
class QPushButton;
class QVariantAnimation;
class StyledText;
class TapSurface;

// The cards: one fills the box, two or more lie in a strip of pages (each 94 % of the width, so the
// next one shows at the edge) that drag, the sideways wheel (or any wheel with a modifier) and the
// arrow keys move.
class DraftStack : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QList<QJsonObject> drafts;
        std::optional<QString> busy; // the draft whose send or drop is in flight
        std::function<void(QJsonObject draft, QString action)> onAct;
        // Saves an edit; none on success, else the text to show under the field.
        std::function<QCoro::Task<std::optional<QString>>(QJsonObject draft, QString text, bool dropFile)> onEdit;
    };
    explicit DraftStack(Args args, QWidget* parent = nullptr);
    void setArgs(Args args);

    // A byte count as "N KB" (rounded up) or, from 1 MB on, "N.N MB"; not a number counts as 0.
    static QString size(const QJsonValue& bytes);
    // The box's height: 168 and three times what the desktop's text scale adds to 16 px (0 to 16).
    static int boxHeight();
    static constexpr qreal kPageWidth = 0.94;
    // Cards built on each side of the page shown.
    static constexpr int kBuiltAround = 2;

    int page() const { return m_page; }
    void setPage(int page, bool animate = true);
    int pageCount() const { return int(m_cards.size()); }
    // Built only near the page shown; none elsewhere.
    QWidget* card(int index) const { return m_cards.value(index); }
    // Where a card sits now, in the stack's coordinates.
    QRect cardRect(int index) const;

    // Opens the show-all sheet and the editor of a draft.
    QCoro::Task<void> _showAll(QJsonObject draft);
    QCoro::Task<void> _edit(QJsonObject draft);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QWidget* _card(const QJsonObject& draft, int index, int count);
    QWidget* _file(const QJsonObject& draft);
    QWidget* _buttons(const QJsonObject& draft, bool inSheet, std::function<void()> showAll);
    void rebuild();
    void placeCards();
    void watch(QWidget* widget);
    int pageStep() const;

    Args m_args;
    QList<QWidget*> m_cards;
    int m_page = 0;
    qreal m_shift = 0; // pixels the strip is moved from the current page (drag and animation)
    QVariantAnimation* m_anim;
    std::optional<QPointF> m_press;
    bool m_dragging = false;
    int m_wheel = 0;
};

// The edit sheet of one draft: its text as typed, the file kept or removed, Save and Discard.
class DraftEditor : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QJsonObject draft;
        bool hasFile = false;
        std::function<QCoro::Task<std::optional<QString>>(QJsonObject draft, QString text, bool dropFile)> onEdit;
    };
    explicit DraftEditor(Args args, QWidget* parent = nullptr);

    QPlainTextEdit* field() const { return m_text; }
    StyledText* errorText() const { return m_error; }
    QWidget* fileRow() const { return m_fileRow; }
    QPushButton* fileButton() const { return m_fileButton; }
    QPushButton* discardButton() const { return m_discard; }
    QPushButton* saveButton() const { return m_save; }
    bool dropFile() const { return m_dropFile; }

    QCoro::Task<void> _save();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void refresh();

    Args m_args;
    QPlainTextEdit* m_text;
    StyledText* m_error;
    QWidget* m_fileRow = nullptr;
    QWidget* m_fileLine = nullptr;
    QPushButton* m_fileButton = nullptr;
    QPushButton* m_discard;
    QPushButton* m_save;
    bool m_dropFile = false;
    bool m_saving = false;
    std::optional<QString> m_errorShown;
};

// The drafts of the account, loaded once it shows and again on a retry, a new settings document and
// a push message tagged "draft".
class DraftCards : public QWidget {
    Q_OBJECT
public:
    explicit DraftCards(QWidget* parent = nullptr);

    const QList<QJsonObject>& drafts() const { return m_drafts; }
    const std::optional<QString>& busy() const { return m_busy; }
    DraftStack* stack() const { return m_stack; }

    QCoro::Task<void> load();
    void _onPush();
    // Send or drop ("send", "drop").
    QCoro::Task<void> act(QJsonObject draft, QString action);
    // None when saved, else the text for the editor.
    QCoro::Task<std::optional<QString>> edit(QJsonObject draft, QString text, bool dropFile);

private:
    void setDrafts(const QJsonValue& list);
    void redraw();
    void tell(const QString& text);

    QList<QJsonObject> m_drafts;
    std::optional<QString> m_busy;
    DraftStack* m_stack;
};

// Holds the draft cards while the main chat is shown: leaving it removes them, coming back makes them
// anew (and they load).
class MainChatDrafts : public QWidget {
    Q_OBJECT
public:
    explicit MainChatDrafts(QWidget* parent = nullptr);
    void setMainChat(bool main);
    DraftCards* cards() const { return m_cards; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<DraftCards> m_cards;
};

#pragma once
// The app's ways of talking to the user outside a page: toasts at the bottom of the window, the
// confirm question and bottom sheets. Each attaches to the top-level window of the view it is given, so
// any screen can use them.
#include "ui/tokens.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QScrollArea;
class QTimer;
class QVariantAnimation;
class QGraphicsOpacityEffect;
class StyledText;
class TextLink;

inline constexpr std::chrono::milliseconds kToastDuration { 4000 };

struct ToastAction {
    QString label;
    std::function<void()> onPressed;
};

struct ToastOptions {
    std::optional<ToastAction> action = {};
    // Ends a toast without an action; one with an action stays until acted on or swiped away.
    std::chrono::milliseconds duration = kToastDuration;
};

// A snack bar floating at the bottom of the window: plain text and an optional action. The user can
// drag it away sideways or down.
class Toast : public QWidget {
    Q_OBJECT
public:
    Toast(const QString& text, ToastOptions options, QWidget* window);
    ~Toast() override;

    bool isPersistent() const { return m_options.action.has_value(); }
    std::chrono::milliseconds duration() const { return m_options.duration; }
    // On screen: its turn has come and it has not gone yet.
    bool isShowing() const { return m_showing; }
    // Takes it away as a swipe does.
    void dismiss();

    StyledText* textView() const { return m_text; }
    // Null without an action.
    TextLink* actionButton() const { return m_action; }

    // Tests shorten every toast's time by this factor (1: real time).
    static void setTimeScale(qreal scale);

signals:
    // It has left the screen; the next one may show.
    void gone();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    friend class OverlayHost;
    void present();
    void finishLeaving();

    ToastOptions m_options;
    StyledText* m_text;
    TextLink* m_action = nullptr;
    QTimer* m_timer;
    QGraphicsOpacityEffect* m_fade;
    QVariantAnimation* m_anim;
    bool m_showing = false;
    bool m_leaving = false;
    std::optional<QPointF> m_dragStart;
    QPoint m_drag;
};

// Shows `text` as a toast over the context's window, after any toast already there has gone. Null when
// the context has no window.
QPointer<Toast> toast(QWidget* context, const QString& text, ToastOptions options = {});

// The toast on screen over a window, if any.
Toast* currentToast(QWidget* window);

// A modal layer over the whole window: a scrim that dims the page and takes every click, and a panel on
// it. A click on the scrim or Escape dismisses it; whatever happens to it, its outcome completes.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    ~ModalOverlay() override;

    // Closes with a value; the first close wins. An invalid value means dismissed.
    void finish(const QVariant& value = {});
    bool isFinished() const;
    QWidget* panel() const { return m_panel; }
    // Completes with the value it closed with, resumed from the event loop.
    QCoro::Task<QVariant> outcome() const;
    // Shows it over the window, above everything there.
    void open();
    // Places the panel for the window's current size.
    void place();

signals:
    void finished(const QVariant& value);

protected:
    // The panel's corners: `top` at the top, `bottom` at the bottom.
    ModalOverlay(QWidget* window, qreal top, qreal bottom);
    // The panel's rectangle in a window of this size, fully shown.
    virtual QRect panelRect(const QSize& window) const = 0;
    // Where the panel sits while showing by `progress` (0 hidden … 1 shown).
    virtual QRect panelRectAt(const QSize& window, qreal progress) const;

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void setProgress(qreal progress);

    QWidget* m_panel;
    // Shared with whoever waits: the overlay may be gone by the time they resume.
    struct Outcome;
    std::shared_ptr<Outcome> m_outcome;
    QVariantAnimation* m_anim;
    QPointer<QWidget> m_previousFocus;
    qreal m_progress = 0;
};

struct ConfirmOptions {
    // The cancel label; absent: `actionCancel` in the persona's language.
    std::optional<QString> cancel = {};
    bool destructive = false;
    std::optional<QString> title = {};
    // False: Enter in the dialog's content submits nothing; only a focused button answers to it.
    bool enterConfirms = true;
};

// The confirm question: optional title, the message, then cancel and confirm at the end.
class ConfirmDialog : public ModalOverlay {
    Q_OBJECT
public:
    ConfirmDialog(QWidget* window, const QString& confirmLabel, const QString& message, ConfirmOptions options);
    StyledText* titleText() const { return m_title; }
    StyledText* messageText() const { return m_message; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* confirmButton() const { return m_confirm; }

protected:
    QRect panelRect(const QSize& window) const override;
    // Enter answers with the focused button, else with the confirm button unless `enterConfirms` is off.
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool m_enterConfirms;
    StyledText* m_title = nullptr;
    StyledText* m_message;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
};

// Asks a yes-or-no question over the context's window: true only when the user pressed the confirm
// button; cancel, a click outside, Escape or a lost window give false.
QCoro::Task<bool> confirm(QWidget* context, QString confirmLabel, QString message, ConfirmOptions options = {});

struct SheetOptions {
    // The sheet is never taller than the window height × this + 48 (the handle).
    qreal maxHeight = 0.85;
    // Given: the user sizes the sheet by dragging its handle. It opens at this fraction of the window
    // height and keeps between `minHeight` and `maxHeight` of it (the handle included, nothing added);
    // pulled well below the least it closes.
    std::optional<qreal> initialHeight = {};
    qreal minHeight = 0;
};

// A modal bottom sheet: `raised`, top corners rounded, a drag handle above the content. As tall as its
// content up to the limit, beyond which the content scrolls.
class AppSheet : public ModalOverlay {
    Q_OBJECT
public:
    AppSheet(QWidget* window, SheetOptions options);
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // The tallest the sheet may be in a window this high.
    int maxSheetHeight(int windowHeight) const;
    // A sheet the user sizes: its height now as a fraction of the window height.
    std::optional<qreal> heightFraction() const { return m_fraction; }
    // The sheet that holds a view, if any.
    static AppSheet* of(QWidget* inside);

    // The height of the drag-handle area above the content.
    static constexpr int kHandleArea = 48;

protected:
    QRect panelRect(const QSize& window) const override;
    QRect panelRectAt(const QSize& window, qreal progress) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int contentHeight(int width) const;

    SheetOptions m_options;
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll;
    std::optional<QPointF> m_dragStart;
    int m_drag = 0;
    std::optional<qreal> m_fraction; // sized sheets only
    qreal m_fractionAtPress = 0;
};

using SheetBuilder = std::function<QWidget*(AppSheet* sheet)>;

// Opens a bottom sheet over the context's window with the view the builder makes, and completes with
// the value the sheet is closed with (`finish`), or an invalid value when it is dismissed.
QCoro::Task<QVariant> showAppSheet(QWidget* context, SheetBuilder builder, SheetOptions options = {});

#pragma once
// More of the overlays: a toast placed at its own distance from the window's edges, and a titled dialog
// in the middle of the window for a short list of choices.
#include "ui/overlays.h"

#include <QtCore/QMargins>

class QVBoxLayout;

// The property of a toast that holds its inset (a QMargins; the top is not used).
inline constexpr char kToastInset[] = "toastInset";

// A full-window view of a window's own (the image viewer) that goes with the window's overlays.
void addWindowLayer(QWidget* layer);

// Takes every overlay off the window at once: modals are dismissed, toasts dropped, layers closed.
// Whatever opened them is going (a sign-out, a rebuilt shell), and nothing in them may call into it.
void closeWindowOverlays(QWidget* window);
// A view on its way out: nothing inside it raises a toast any more (a request of it that fails late).
void markViewGone(QWidget* view);

// Like `toast`, but `inset` from the window's sides and bottom instead of 16 all round.
QPointer<Toast> toast(QWidget* context, const QString& text, ToastOptions options, QMargins inset);

// A toast stands above these controls (a composer, a page's bottom bar) while they show, as it does
// above any text field.
void keepClearOfToasts(QWidget* controls);

// A titled dialog in the middle of the window whose content the caller adds to `column`; it closes
// with whatever the caller finishes it with (Escape or a click outside: dismissed).
class SimpleDialog : public ModalOverlay {
    Q_OBJECT
public:
    SimpleDialog(QWidget* window, const QString& title);
    StyledText* titleText() const { return m_title; }
    QVBoxLayout* column() const { return m_column; }
    // The dialog (or sheet) a view is shown in, if any.
    static ModalOverlay* of(QWidget* inside);

protected:
    QRect panelRect(const QSize& window) const override;

private:
    StyledText* m_title;
    QVBoxLayout* m_column;
};

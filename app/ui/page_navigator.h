#pragma once
// A stack of full pages over a first page that never leaves: the root navigator above the workspace
// (the settings page, full-window pages) and the page navigator inside the page area (pages opened
// from a tab's page, with the sidebar still visible).
#include <QtCore/QPointer>
#include <QtWidgets/QStackedWidget>

#include <qcoro/qcorotask.h>

class PageNavigator : public QStackedWidget {
    Q_OBJECT
public:
    // Without `first`, the first page is the one added next (made inside the navigator, it is not
    // styled again when it comes in).
    explicit PageNavigator(QWidget* first, QWidget* parent = nullptr);
    ~PageNavigator() override;

    // Shows `page` above the others and owns it; a `SubPage`'s back button closes it.
    void push(QWidget* page);
    // Closes the top page; the first page never closes.
    void pop();
    // Closes every page above the first.
    void popToFirst();
    bool canPop() const { return count() > 1; }
    QWidget* first() const { return widget(0); }
    QWidget* top() const { return widget(count() - 1); }

    // The navigator nearest above `widget`, or null.
    static PageNavigator* of(const QWidget* widget);

Q_SIGNALS:
    void pagesChanged();

protected:
    // Escape that nothing inside took closes the top page when it has a back button (the system's
    // back key, Alt+Left, does too, through a shortcut of the navigator).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void focusMoved(QWidget* now);
    // The widget inside that last had the focus.
    QPointer<QWidget> m_focused;
    QMetaObject::Connection m_focusWatch;
};

// Pushes `page` on the navigator above `context` (which takes it) and completes when it is closed.
// Without a navigator the page is dropped at once.
QCoro::Task<void> pushPageAndWait(QWidget* context, QWidget* page);

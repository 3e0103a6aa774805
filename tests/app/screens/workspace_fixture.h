#pragma once
// A signed-in client against the fixture server, and a window whose page navigator holds the screen
// under test, so pushed pages, toasts and dialogs behave as in the shell.
#include "api.h"
#include "base/app_paths.h"
#include "l10n/l10n.h"
#include "sovel_session.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

class WorkspaceTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        Toast::setTimeScale(0.05);
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Toast::setTimeScale(1);
        SignedInTest::TearDown();
    }

    // Shows `screen` as the first page of a navigator in a window of its own.
    template <typename T> T* mount(T* screen)
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        navigator = new PageNavigator(screen, window.get());
        column->addWidget(navigator);
        window->resize(900, 760);
        window->show();
        return screen;
    }

    // Closed pages and replaced rows go (the test loop never returns to a lower level, where Qt frees them).
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The texts a user sees in `root`, top to bottom.
    static QStringList textsIn(const QWidget* root)
    {
        QStringList texts;
        for (const StyledText* text : root->findChildren<StyledText*>())
            if (text->isVisibleTo(root))
                texts << text->text();
        return texts;
    }

    template <typename T = QWidget> static QList<T*> shown(const QWidget* root, const QString& name)
    {
        QList<T*> found;
        for (T* widget : root->findChildren<T*>(name))
            if (widget->isVisibleTo(root))
                found << widget;
        return found;
    }

    // The labels of the visible rows named `name`.
    static QStringList rowLabels(const QWidget* root, const QString& name)
    {
        QStringList labels;
        for (const NavRow* row : shown<NavRow>(root, name))
            labels << row->labelText()->text();
        return labels;
    }

    QString toastText() const
    {
        Toast* shownToast = window ? currentToast(window.get()) : nullptr;
        return shownToast ? shownToast->textView()->text() : QString();
    }

    // The confirm dialog over the window, once it is there.
    ConfirmDialog* dialog() const
    {
        ConfirmDialog* found = nullptr;
        waitUntil([&] {
            found = window->findChild<ConfirmDialog*>();
            return found && !found->isFinished();
        });
        return found;
    }

    std::unique_ptr<QWidget> window;
    PageNavigator* navigator = nullptr;
};

} // namespace testsupport

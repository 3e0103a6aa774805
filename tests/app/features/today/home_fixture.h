#pragma once
// A signed-in client in English against the fixture server, with a window to show the view under
// test in, and the calendar clock held at a chosen time.
#include "base/clock.h"
#include "calendar.h"
#include "l10n/l10n.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QBoxLayout>

#include <memory>

namespace testsupport {

class HomeTestBase : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        m_language = textLanguage();
        setTextLanguage(QStringLiteral("en"));
        Toast::setTimeScale(0.05);
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        appclock::set({});
        Toast::setTimeScale(1);
        setTextLanguage(m_language);
        SignedInTest::TearDown();
    }

    // Holds the calendar clock at today's date and this time of day.
    static void clockAt(const QTime& time)
    {
        const QDateTime at(QDate::currentDate(), time);
        appclock::set([at] { return at; });
    }

    template <typename T> T* mount(T* view, int width = 900)
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view);
        window->resize(width, 900);
        window->show();
        QCoreApplication::processEvents();
        return view;
    }

    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Visible texts under `root`, in creation order.
    static QStringList textsIn(const QWidget* root)
    {
        QStringList texts;
        for (const StyledText* text : root->findChildren<StyledText*>())
            if (text->isVisibleTo(root))
                texts << text->text();
        return texts;
    }

    QString toastText() const
    {
        Toast* shown = currentToast(window.get());
        return shown ? shown->textView()->text() : QString();
    }

    std::unique_ptr<QWidget> window;

private:
    QString m_language;
};

} // namespace testsupport

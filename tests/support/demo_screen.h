#pragma once
// A signed-in demo client whose screens a test mounts and looks at: English texts while it runs; the
// window, whatever waits for deletion, the language and the light theme put back after it.
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/tokens.h"

#include "support/demo_signed_in.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QWidget>

#include <memory>

namespace testsupport {

class DemoScreenTest : public DemoSignedInTest {
protected:
    void SetUp() override
    {
        DemoSignedInTest::SetUp();
        m_language = textLanguage();
        setTextLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setTextLanguage(m_language);
        applyTheme(buildTheme(AppTokens::light));
        DemoSignedInTest::TearDown();
    }

    std::unique_ptr<QWidget> window;

private:
    QString m_language;
};

} // namespace testsupport

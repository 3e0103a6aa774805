#pragma once
// The chat against the signed-in demo client, mounted the way the wide shell shows it.
#include "features/chat/chat.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "theme.h"
#include "ui/tokens.h"

#include "support/demo_signed_in.h"

#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

namespace testsupport {

// A chat screen filling a 1440×900 window; null when the window never came up.
inline ChatScreen* mountWideChat(QWidget& window)
{
    window.resize(1440, 900);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* chat = new ChatScreen({ .docked = false, .inShell = true });
    column->addWidget(chat);
    window.show();
    return QTest::qWaitForWindowExposed(&window) ? chat : nullptr;
}

// Fresh settings and English texts while a test runs; the light theme, fresh settings and the Russian
// texts after it.
class DemoChatTest : public DemoSignedInTest {
protected:
    void SetUp() override
    {
        AppPrefs::instance().resetForTesting();
        setTextLanguage(QStringLiteral("en"));
        DemoSignedInTest::SetUp();
    }
    void TearDown() override
    {
        applyTheme(buildTheme(AppTokens::light));
        AppPrefs::instance().resetForTesting();
        setTextLanguage(QStringLiteral("ru"));
        DemoSignedInTest::TearDown();
    }
};

} // namespace testsupport

#pragma once
// A demo screen test that renders pages at 1440×900 in both themes and keeps the pictures in the temp
// folder to be looked at; the settings live in memory while it runs and are put back after it.
#include "appearance.h"
#include "prefs.h"
#include "theme.h"
#include "ui/tokens.h"

#include "support/demo_screen.h"
#include "support/memory_store.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <array>
#include <memory>

namespace testsupport {

class DemoShotsTest : public DemoScreenTest {
protected:
    void SetUp() override
    {
        DemoScreenTest::SetUp();
        auto store = std::make_shared<MemoryStore>();
        AppPrefs::instance().resetForTesting();
        AppPrefs::instance().setStore(store);
        AppAppearance::instance().setStore(store);
    }
    void TearDown() override
    {
        AppPrefs::instance().resetForTesting();
        AppAppearance::instance().setStore(nullptr);
        DemoScreenTest::TearDown();
    }

    static std::array<const AppTokens*, 2> themes() { return { &AppTokens::light, &AppTokens::dark }; }

    // Applies the theme and gives its name for the pictures.
    static QString useTheme(const AppTokens* set)
    {
        applyTheme(buildTheme(*set));
        return set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
    }

    // Shows the page filling a 1440×900 window; false when the window never came up.
    static bool showFull(QWidget& window, QWidget* page)
    {
        window.setAutoFillBackground(true);
        page->setGeometry(0, 0, 1440, 900);
        window.resize(1440, 900);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    static QString shotPath(const char* what, const QString& theme)
    {
        return QDir::temp().filePath(QStringLiteral("dorvo-%1-%2.png").arg(QLatin1String(what), theme));
    }
};

} // namespace testsupport

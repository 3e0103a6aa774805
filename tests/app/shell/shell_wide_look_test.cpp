// The wide workspace as a user sees it, in both themes. Set DORVO_SHOT_DIR to keep the pictures.
#include "api.h"
#include "base/lifecycle.h"
#include "features/chat/chat.h"
#include "l10n/l10n.h"
#include "nav.h"
#include "shell/section_search.h"
#include "shell/shell.h"
#include "shell/shell_services.h"
#include "shell/shell_wide.h"
#include "shell/sidebar.h"
#include "theme.h"
#include "ui/tokens.h"

#include "support/temp_dir.h"

#include <kit/messenger.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

namespace {

// Opens a real shell with the chat docked beside a page, then grabs the window under each token
// set and compares single pixels with the colours in that set. One shell goes through the steps in
// order, so each step starts from what the last one left: both themes, the search dialog over the
// dark one, then a narrow window once the light theme is applied again. The helper builds the
// objects that the sidebar takes as its sections.
QJsonObject section(const QString& id, const QString& title)
{
    return { { "id", id }, { "title", title } };
}

TEST(WideLookTest, DrawsInBothThemes)
{
    setTextLanguage(QStringLiteral("en"));
    // Set before the shell exists, because the checks read single pixels and sizes straight after
    // a change.
    AppMotion::setReducedOverride(true);
    ShellServices::reset();
    ShellServices::current().setForeground = [](bool) {};
    Shell shell(nullptr);
    shell.resize(1440, 900);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    WideShell* wide = shell.wide();
    wide->sidebar()->setSections({ section("a", "Thesis defence"), section("b", "Trip to Porto") });
    shell._tapTab(Tabs::lists);
    shell.openChat(QStringLiteral("Plan my week"));
    ASSERT_TRUE(shell.docked());

    const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
    QList<QColor> backgrounds;
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        applyTheme(buildTheme(*set));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QImage shot = shell.grab().toImage();
        // In a picture 900 pixels high this is row 896. Widget widths serve as picture columns
        // below, which needs a device pixel ratio of 1.
        const int bottom = shot.height() - 4;
        backgrounds << shot.pixelColor(wide->sidebar()->width() / 2, bottom);
        EXPECT_EQ(backgrounds.last(), set->background) << "the sidebar";
        // The sidebar covers columns 0 to width - 1, so the column at its width is the first one
        // beyond it.
        EXPECT_EQ(shot.pixelColor(wide->sidebar()->width(), bottom), set->line) << "the line beside the sidebar";
        EXPECT_EQ(shot.pixelColor(shot.width() - 4, bottom), set->surface) << "the chat panel";
        if (!dir.isEmpty())
            shot.save(dir + (set == &AppTokens::light ? "/wide-light.png" : "/wide-dark.png"));
    }

    // The search over it, in the dark theme still in force.
    shell._searchSections();
    auto* dialog = shell.findChild<SectionSearchDialog*>();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->field(), QStringLiteral("s"));
    QCoreApplication::processEvents();
    const QImage search = shell.grab().toImage();
    // This geometry is relative to the panel's parent, so it fits the shell's picture only while
    // that parent starts at the shell's top left corner.
    const QRect panel = dialog->panel()->geometry();
    EXPECT_EQ(panel.width(), SectionSearchDialog::kContentWidth + 48);
    EXPECT_EQ(search.pixelColor(panel.center().x(), panel.bottom() - 4), AppTokens::dark.raised);
    if (!dir.isEmpty())
        search.save(dir + "/wide-search-dark.png");
    dialog->finish();

    applyTheme(buildTheme(AppTokens::light));

    // Narrow: the short sidebar, and the chat waits for its tab.
    shell.resize(999, 700);
    ASSERT_TRUE(testsupport::waitUntil([&shell] { return shell.width() == 999; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    EXPECT_EQ(wide->sidebar()->width(), KevaSidebar::kNarrowWidth);
    EXPECT_FALSE(wide->sidePanel()->isVisible());
    if (!dir.isEmpty())
        shell.grab().save(dir + "/wide-narrow-light.png");
    AppMotion::setReducedOverride(std::nullopt);
    ShellServices::reset();
}

} // namespace

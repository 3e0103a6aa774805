// The demo's stories as a person sees them at 1440×900 in both themes (saved in the temp folder to be
// looked at), writing this month's story now until it is there, and what helped.
#include "features/progress/helped.h"
#include "features/progress/story_library.h"
#include "features/progress/story_page.h"
#include "features/progress/while_writing.h"

#include "l10n/l10n.h"
#include "theme.h"
#include "ui/controls.h"
#include "ui/markdown_column.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"

#include "support/demo_screen.h"
#include "support/demo_story.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Collects the children of one type that are not hidden within root. The test is relative to root,
// so it does not depend on root itself being on screen. With the default null name, findChildren
// matches by type alone.
template <typename T> QList<T*> shown(QWidget* root, const QString& name = {})
{
    QList<T*> out;
    for (T* view : root->findChildren<T*>(name))
        if (view->isVisibleTo(root))
            out.append(view);
    return out;
}

// Runs the demo screens with reduced motion. That override and the polling interval are static
// settings shared by the whole process, so TearDown sets them again after each test.
class DemoStoryTest : public DemoScreenTest {
protected:
    void SetUp() override
    {
        DemoScreenTest::SetUp();
        AppMotion::setReducedOverride(true);
    }
    void TearDown() override
    {
        // Pending deletions are carried out first, while the overrides still hold. processEvents
        // alone does not deliver DeferredDelete events when no event loop is running, hence the
        // explicit second call.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // One test lowers the interval to 50 ms, and later tests in the same process would
        // otherwise inherit that.
        WhileWriting::setInterval(20000ms);
        AppMotion::setReducedOverride(std::nullopt);
        DemoScreenTest::TearDown();
    }

    // Removes widgets that wait for deletion, gives the window 80 ms to settle, then checks and
    // stores the picture. The image is measured in device pixels, so the size check holds only at
    // a scale factor of 1. A later run overwrites files of the same name.
    static void save(QWidget* window, const QString& name)
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(80);
        const QImage shot = window->grab().toImage();
        EXPECT_EQ(shot.size(), QSize(1440, 900));
        shot.save(QDir::temp().filePath(QStringLiteral("dorvo-story-%1.png").arg(name)));
    }
};

TEST_F(DemoStoryTest, LibraryPageAndHelpedInBothThemes)
{
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        // The theme is applied before the widgets are built, so each pass makes a new window and a
        // new library.
        applyTheme(buildTheme(*set));
        QWidget window;
        window.setAutoFillBackground(true);
        auto* library = new StoryLibraryScreen;
        auto* navigator = new PageNavigator(library, &window);
        navigator->setGeometry(0, 0, 1440, 900);
        window.resize(1440, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntil([library] { return library->answer().has_value(); }));
        // Widgets replaced when the answer came may still await deletion, so they are cleared
        // before the cards are counted.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<MonthCard*> cards = shown<MonthCard>(library);
        ASSERT_EQ(cards.size(), 3);
        EXPECT_EQ(cards[0]->statusText()->text(), "story of the month · with your edits");
        EXPECT_EQ(cards[1]->statusText()->text(), "draft");
        EXPECT_TRUE(cards[0]->titleText()->text().startsWith("finding my pace"));
        ASSERT_TRUE(library->writeNowButton());
        save(&window, theme + QStringLiteral("-library"));

        // value(0) gives a null pointer for an empty list, so a missing row fails the assertion
        // below instead of reading out of range.
        auto* helpedRow = shown<QWidget>(library, "helpedRow").value(0);
        ASSERT_TRUE(helpedRow);
        QTest::mouseClick(helpedRow->findChild<NavRow*>(), Qt::LeftButton);
        // The cast gives null when the click opened nothing or another kind of page.
        auto* helped = qobject_cast<HelpedScreen*>(navigator->top());
        ASSERT_TRUE(helped);
        ASSERT_TRUE(waitUntil([helped] { return helped->entries().has_value(); }));
        EXPECT_EQ(helped->entries()->size(), 6);
        save(&window, theme + QStringLiteral("-helped"));
        navigator->pop();

        // The card pointers were taken before the visit to the helped page, so this click relies
        // on the library keeping its cards while another page covers it.
        cards[0]->click();
        auto* page = qobject_cast<StoryPageScreen*>(navigator->top());
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitUntil([page] { return page->answer().has_value(); }));
        EXPECT_TRUE(page->findChild<MarkdownColumn*>("storyText"));
        EXPECT_TRUE(page->editButton()->isEnabled());
        save(&window, theme + QStringLiteral("-page"));
    }
}

TEST_F(DemoStoryTest, WriteNowPollsUntilTheStoryIsThere)
{
    installDemoStory(demo, 300ms);
    // Set before the screen exists. At the 20000 ms that TearDown sets, the first poll would come
    // long after the 5000 ms wait below had run out.
    WhileWriting::setInterval(50ms);
    QWidget window;
    auto* library = new StoryLibraryScreen;
    auto* navigator = new PageNavigator(library, &window);
    navigator->setGeometry(0, 0, 1000, 900);
    window.resize(1000, 900);
    window.show();
    ASSERT_TRUE(waitUntil([library] { return library->writeNowButton() != nullptr; }));
    library->writeNowButton()->click();
    // Polling does not have to be armed as soon as click returns, so this waits. Once it is armed
    // the button must be gone, which rules out a second request for the same month.
    ASSERT_TRUE(waitUntil([library] { return library->writing()->isArmed(); }));
    EXPECT_FALSE(library->writeNowButton());
    // The new story joins the three cards the demo starts with. Its arrival has to disarm the
    // polling without bringing the button back.
    ASSERT_TRUE(waitUntil([library] { return shown<MonthCard>(library).size() == 4; }, 5000));
    EXPECT_FALSE(library->writing()->isArmed());
    EXPECT_FALSE(library->writeNowButton()) << "the current month has its story";
}

} // namespace

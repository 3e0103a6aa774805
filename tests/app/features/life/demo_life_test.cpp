// The demo's improvements on the page: what a person sees at 1440×900 in both themes (saved in the
// temp folder to be looked at), and a review asked for that keeps the demo busy until a new suggestion
// arrives.
#include "features/life/life_cards.h"
#include "features/life/life_reword.h"
#include "features/life/life_screen.h"
#include "features/today/insight_card.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/markdown_column.h"
#include "ui/overlays.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include "support/demo_life.h"
#include "support/demo_signed_in.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Returns the first match that isn't hidden within root, or null. findChildren also finds hidden
// widgets, so a plain findChild could return one the page no longer shows.
template <typename T> T* shown(QWidget* root)
{
    for (T* view : root->findChildren<T*>())
        if (view->isVisibleTo(root))
            return view;
    return nullptr;
}

// Each visible match adds 1 and each hidden one 0, which keeps hidden widgets out of the count.
template <typename T> qsizetype shownCount(QWidget* root)
{
    qsizetype count = 0;
    for (T* view : root->findChildren<T*>())
        count += view->isVisibleTo(root);
    return count;
}

class DemoLifeTest : public DemoSignedInTest {
protected:
    void SetUp() override
    {
        DemoSignedInTest::SetUp();
        m_language = textLanguage();
        setTextLanguage(QStringLiteral("en"));
        Toast::setTimeScale(0.05);
    }
    void TearDown() override
    {
        // Objects handed to deleteLater are destroyed here, before the base fixture takes down
        // what they may still use.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The poll interval and the toast scale are static and would carry over into later tests,
        // so both are put back even if the test never changed the interval.
        LifeScreen::setPollInterval(5000ms);
        Toast::setTimeScale(1);
        setTextLanguage(m_language);
        DemoSignedInTest::TearDown();
    }

    // Both parts must have arrived: the document, and exactly the two insights the demo shows.
    static bool ready(LifeScreen* screen) { return screen->document().has_value() && screen->insights().size() == 2; }

private:
    QString m_language;
};

TEST_F(DemoLifeTest, ShowsTheDemoInBothThemes)
{
    // Each pass builds its own window and screen, so the second theme starts from a fresh page.
    // The theme is applied before the screen is created.
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        applyTheme(buildTheme(*set));
        QWidget window;
        window.setAutoFillBackground(true);
        auto* screen = new LifeScreen(&window);
        screen->setGeometry(0, 0, 1440, 900);
        window.resize(1440, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntil([screen] { return ready(screen); }));
        // Widgets replaced during loading may still wait for deletion as children of the screen,
        // where findChildren would count them. Destroying them first makes the counts below exact.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_EQ(screen->findChildren<InsightCard*>().size(), 2) << "the resolved one stays out";
        const QList<SuggestionCard*> suggestions = screen->findChildren<SuggestionCard*>();
        // The size is asserted because the lines below index into the list. The cards differ on
        // purpose: the first offers the week button, the second has no noticed part.
        ASSERT_EQ(suggestions.size(), 3);
        EXPECT_FALSE(suggestions[1]->findChild<QWidget*>("noticedPart"));
        EXPECT_TRUE(suggestions[0]->findChild<QPushButton*>("week"));
        const QList<TryingCard*> trials = screen->findChildren<TryingCard*>();
        ASSERT_EQ(trials.size(), 2);
        EXPECT_TRUE(trials[0]->findChild<StyledText*>("tryingWeek"));
        EXPECT_EQ(screen->findChildren<HistoryRow*>().size(), 6);
        auto* schedule = screen->findChild<ScheduleCard*>();
        ASSERT_TRUE(schedule);
        EXPECT_TRUE(schedule->chips()[6]->isSelected());
        EXPECT_EQ(schedule->timeButton()->text(), "19:45");

        // The list lays out its sections over the next passes.
        EXPECT_TRUE(waitUntil([screen] {
            // Heights are only meaningful once the layout has run, so this waits for a visible
            // card taller than 150 and a history row of at least 18 before measuring or taking a
            // picture.
            const auto* card = shown<SuggestionCard>(screen);
            const auto* row = shown<HistoryRow>(screen);
            return card && card->height() > 150 && row && row->height() >= 18;
        }));
        QTest::qWait(100);
        // One line of Markdown stands one line high.
        auto* noticed = suggestions[0]->findChild<MarkdownColumn*>("noticed");
        ASSERT_TRUE(noticed);
        EXPECT_LT(noticed->height(), 40);
        const QImage shot = window.grab().toImage();
        EXPECT_EQ(shot.size(), QSize(1440, 900));
        shot.save(QDir::temp().filePath(QStringLiteral("dorvo-life-%1.png").arg(theme)));
        // The rest of the list, a window at a time.
        QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
        // Scrolls 800 at a time and clamps the last step to the end: with a maximum of 1000 the
        // bar goes to 800, then 1000, giving parts 2 and 3. Part 1 is the picture above, and the
        // limit of 8 ends the loop after part 7 however long the list is.
        for (int part = 2; bar->value() < bar->maximum() && part < 8; ++part) {
            bar->setValue(std::min(bar->maximum(), bar->value() + 800));
            QTest::qWait(50);
            window.grab().toImage().save(
                QDir::temp().filePath(QStringLiteral("dorvo-life-%1-%2.png").arg(theme).arg(part)));
        }
        // The rephrase dialog over the page.
        shown<SuggestionCard>(screen)->findChild<QToolButton*>("reword")->click();
        // The condition stores the dialog as it finds it, so the pointer is set once the wait
        // succeeds. The search starts at the window because the dialog lies over the page.
        RewordDialog* reword = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (reword = window.findChild<RewordDialog*>()) && reword->isVisible(); }));
        QTest::qWait(300);
        window.grab().toImage().save(QDir::temp().filePath(QStringLiteral("dorvo-life-%1-reword.png").arg(theme)));
        reword->finish();
    }
    // The loop ends on the dark theme, so light is put back for the tests that follow.
    applyTheme(buildTheme(AppTokens::light));
}

TEST_F(DemoLifeTest, SuggestNowIsBusyUntilTheNewSuggestionArrives)
{
    installDemoLife(demo, 300ms);
    // Polling every 50 ms instead of the 5000 ms that TearDown restores lets the page notice the
    // new suggestion soon after it arrives.
    LifeScreen::setPollInterval(50ms);
    QWidget window;
    auto* screen = new LifeScreen(&window);
    window.resize(1000, 900);
    screen->resize(1000, 900);
    window.show();
    ASSERT_TRUE(waitUntil([screen] { return ready(screen); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    screen->findChild<QPushButton*>("lifeAskNow")->click();
    // An armed poll shows that the request has got through and the page is now waiting for its
    // result. Only then is the busy card looked for.
    ASSERT_TRUE(waitUntil([screen] { return screen->isPollArmed(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen->findChild<GlassCard*>("lifeBusy"));
    // The demo starts with three suggestions, so a fourth visible one is the new arrival. Polling
    // must have stopped by then.
    ASSERT_TRUE(waitUntil([screen] { return shownCount<SuggestionCard>(screen) == 4; }));
    EXPECT_FALSE(screen->isPollArmed());

    // The week decision moves a suggestion to the trials and closes the decision.
    shown<SuggestionCard>(screen)->findChild<QPushButton*>("week")->click();
    // The demo starts with two trials, so the third is the suggestion just chosen for the week.
    ASSERT_TRUE(waitUntil([screen] { return shownCount<TryingCard>(screen) == 3; }));
    // findChild would also find a week button on a replaced card that still waits for deletion, so
    // those cards are destroyed before checking that no button is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen->findChild<QPushButton*>("week"));
    EXPECT_EQ(screen->document()->value("week_open"), false);
}

} // namespace

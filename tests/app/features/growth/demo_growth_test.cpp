// The demo's goals as a person sees them at 1440×900 in both themes (saved in the temp folder to be
// looked at), the hub above them, and confirming the step the assistant marked by itself.
#include "features/growth/growth_cards.h"
#include "features/growth/growth_hub.h"
#include "features/growth/growth_screen.h"

#include "l10n/l10n.h"
#include "theme.h"
#include "ui/controls.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"

#include "support/demo_screen.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Opens the demo's growth pages in a real window, clicks through them and counts the widgets a
// person would see. Searching for children also returns hidden ones, so shown() keeps only those
// visible relative to the given root. The document arrives asynchronously: a test has to wait for
// it, then run pending events and deferred deletions, before its counts mean anything. The first
// test repeats the whole path in each theme and saves pictures along the way; the second confirms
// a step and waits for its label to go.
template <typename T> QList<T*> shown(QWidget* root)
{
    QList<T*> out;
    for (T* view : root->findChildren<T*>())
        if (view->isVisibleTo(root))
            out.append(view);
    return out;
}

class DemoGrowthTest : public DemoScreenTest {
protected:
    void SetUp() override
    {
        DemoScreenTest::SetUp();
        AppMotion::setReducedOverride(true);
    }
    void TearDown() override
    {
        // An empty override hands the choice back, so the setting does not reach later tests.
        AppMotion::setReducedOverride(std::nullopt);
        DemoScreenTest::TearDown();
    }

    static void save(QWidget* window, const QString& name)
    {
        // Runs the event loop briefly so that pending layout and painting are done before the
        // grab.
        QTest::qWait(50);
        const QImage shot = window->grab().toImage();
        // grab() returns device pixels, so this also requires a pixel ratio of 1.
        EXPECT_EQ(shot.size(), QSize(1440, 900));
        shot.save(QDir::temp().filePath(QStringLiteral("dorvo-growth-%1.png").arg(name)));
    }
};

TEST_F(DemoGrowthTest, HubAndGoalsInBothThemes)
{
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        // Applied before the widgets are built; each pass makes a new window, so nothing from the
        // previous theme is reused.
        applyTheme(buildTheme(*set));
        QWidget window;
        window.setAutoFillBackground(true);
        auto* hub = new GrowthHub;
        auto* navigator = new PageNavigator(hub, &window);
        navigator->setGeometry(0, 0, 1440, 900);
        window.resize(1440, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        save(&window, theme + QStringLiteral("-hub"));

        QTest::mouseClick(hub->findChildren<NavRow*>().first(), Qt::LeftButton);
        // The click must have put a GrowthScreen on top; the cast gives null for any other page.
        auto* screen = qobject_cast<GrowthScreen*>(navigator->top());
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitUntil([screen] { return screen->document().has_value(); }));
        QCoreApplication::processEvents();
        // Widgets waiting in deleteLater() are still children and could be counted twice, so they
        // are removed before the counts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(screen->error());
        // The counts here and below are those of the demo data and change with it. Goals are
        // counted per section, so one that moved to the wrong section fails even if the total
        // stays at five.
        EXPECT_EQ(shown<GoalCard>(screen->findChild<QWidget*>("headingSection")).size(), 3);
        EXPECT_EQ(shown<GoalCard>(screen->findChild<QWidget*>("finishedSection")).size(), 2);
        EXPECT_EQ(shown<FocusBadge>(screen).size(), 3);
        EXPECT_EQ(shown<Badge>(screen).size(), 6);
        EXPECT_EQ(shown<MomentRow>(screen).size(), 40);
        save(&window, theme);
        QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
        // The first screenful is already saved, so numbering starts at 2, and the limit allows at
        // most four more pictures. With a maximum of 2000 the bar stops at 800, 1600 and 2000,
        // giving parts 2, 3 and 4.
        for (int part = 2; bar->value() < bar->maximum() && part < 6; ++part) {
            bar->setValue(std::min(bar->maximum(), bar->value() + 800));
            save(&window, QStringLiteral("%1-%2").arg(theme).arg(part));
        }
        // A badge's sheet.
        shown<Badge>(screen).first()->click();
        AppSheet* sheet = nullptr;
        // The predicate stores the sheet as it looks for it, and waits until it is visible as
        // well, so the picture does not miss it.
        ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<AppSheet*>()) && sheet->isVisible(); }));
        save(&window, theme + QStringLiteral("-badge"));
        sheet->finish();
    }
}

TEST_F(DemoGrowthTest, ConfirmingTheAssistantsStep)
{
    QWidget window;
    auto* screen = new GrowthScreen(&window);
    screen->setGeometry(0, 0, 1000, 900);
    window.resize(1000, 900);
    window.show();
    ASSERT_TRUE(waitUntil([screen] { return screen->document().has_value(); }));
    // Looks the labels up afresh on each call, after deferred deletions have run, so no pointer to
    // a removed row is kept between calls.
    const auto confirmLabels = [&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<StyledText*> out;
        for (StyledText* label : screen->findChildren<StyledText*>("stepConfirm"))
            if (label->isVisibleTo(screen))
                out.append(label);
        return out;
    };
    // Exactly one step in the demo awaits confirmation; first() below relies on it.
    ASSERT_EQ(confirmLabels().size(), 1);
    // The label sits two levels inside the pressable row. The cast and the check after it catch a
    // change in that nesting.
    auto* row = qobject_cast<KevaPress*>(confirmLabels().first()->parentWidget()->parentWidget());
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<ConfirmDialog*>()) != nullptr; }));
    EXPECT_EQ(dialog->messageText()->text(), "Mark «Buy proper running shoes» as done?");
    dialog->confirmButton()->click();
    // The step is confirmed once its label is hidden or gone, which may take a few turns of the
    // event loop after the click.
    EXPECT_TRUE(waitUntil([&] { return confirmLabels().isEmpty(); })) << "counted now";
}

} // namespace

// The demo's progress on the progress page, rendered at 1440×900 in both themes (kept in the temp
// folder to be looked at), and the demo's own rules: the switch in the settings and taking a milestone back.
#include "api.h"
#include "features/progress/level_views.h"
#include "features/progress/rays.h"
#include "features/progress/seen.h"
#include "l10n/l10n.h"
#include "screens/progress.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/states.h"

#include "support/demo_signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Checks the progress page in both themes and, without widgets, the demo's own behaviour behind
// the progress calls. The page test writes a file of previously seen levels before each screen is
// built, which decides what the level-up banner announces. The other two tests call the API
// directly: one counts reads until the money level rises, the other takes a milestone back and
// switches progress off. The demo keeps state between calls, so the order and number of reads
// matter.
class DemoProgressTest : public DemoSignedInTest { };

TEST_F(DemoProgressTest, ShowsTheDemoProgressInBothThemes)
{
    const QString before = textLanguage();
    setTextLanguage(QStringLiteral("en"));
    AppMotion::setReducedOverride(true);
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        applyTheme(buildTheme(*set));
        // As after an earlier visit at a lower overall level: the banner shows.
        Seen::waitForWrites();
        QFile seen(Seen::file());
        ASSERT_TRUE(seen.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The banner lists what now stands above these numbers: hero is 7 against 6 here, and
        // money is 4 or 5 against 3. The other values must not be below the demo's levels, or more
        // ids would appear in the banner check.
        seen.write(R"({"hero": 6, "study": 4, "work": 6, "growth": 5, "money": 3, "health": 7, "sleep": 4,
            "rest": 3, "social": 5, "faith": 2})");
        // Closing flushes the buffered text to disk, so the screen created next reads the whole
        // file.
        seen.close();
        QWidget window;
        window.setAutoFillBackground(true);
        auto* screen = new ProgressScreen({}, &window);
        screen->setGeometry(0, 0, 1440, 900);
        window.resize(1440, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntil([&] { return screen->findChild<LevelPath*>() != nullptr; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_EQ(screen->findChild<HeroCard*>()->heroLevel(), 7);
        ASSERT_TRUE(screen->findChild<LevelUp*>());
        EXPECT_EQ(screen->levelUpIds(), (QStringList { "hero", "money" }));
        EXPECT_TRUE(screen->findChild<XpCard*>());
        EXPECT_EQ(screen->findChild<LevelPath*>()->chart()->data().values.size(), 8);
        // This is a reference into the screen's own document, so it is read at once, before the
        // waits below let the event loop run again.
        const QJsonObject& doc = *screen->document();
        EXPECT_EQ(doc.value("story").toArray().size(), 20);
        EXPECT_EQ(doc.value("celebrations").toArray().size(), 1);
        EXPECT_EQ(ProgressScreen::levels(doc).ids().size(), 10) << "hero and nine spheres";

        // The list lays out its new sections on the next passes.
        QWidget* list = screen->page()->scrollArea()->widget();
        // The lookup is repeated on each poll, and the heights are checked too, because a section
        // can exist before the layout has given it its size.
        EXPECT_TRUE(waitUntil([&] {
            auto* book = screen->findChild<QWidget*>(QStringLiteral("bookSection"));
            return book && book->height() > 100 && list->height() > 3000;
        }));
        QTest::qWait(50);
        window.grab().save(QDir::temp().filePath(QStringLiteral("dorvo-progress-%1.png").arg(theme)));
        // The whole page, for a look below the fold.
        list->grab().save(QDir::temp().filePath(QStringLiteral("dorvo-progress-page-%1.png").arg(theme)));
    }
    // An empty optional removes the override, which is different from forcing reduced motion to
    // false.
    AppMotion::setReducedOverride(std::nullopt);
    setTextLanguage(before);
}

TEST_F(DemoProgressTest, MoneyRisesAfterTheFirstVisit)
{
    // Each call makes a new progress request, so calling this helper is itself one of the counted
    // reads. A missing sphere gives 0, which matches none of the expected levels and so fails the
    // test.
    const auto money = [] {
        const QJsonObject doc = await(Api::instance().progress());
        for (const QJsonValue& sphere : doc.value("spheres").toArray())
            if (sphere.toObject().value("id") == QJsonValue("money"))
                return sphere.toObject().value("level").toInt();
        return 0;
    };
    // The level depends on how many reads came before: the first two give 4 and the third and
    // later ones 5. An extra progress call ahead of these lines would shift the sequence.
    EXPECT_EQ(money(), 4) << "the home screen's read";
    EXPECT_EQ(money(), 4) << "the first visit";
    EXPECT_EQ(money(), 5);
    EXPECT_EQ(money(), 5);
}

TEST_F(DemoProgressTest, TakingBackAMilestoneAndTheSwitch)
{
    const QJsonObject first = await(Api::instance().progress());
    EXPECT_EQ(first.value("enabled"), QJsonValue(true)) << "the demo starts switched on";
    const QJsonObject milestone = first.value("story").toArray().first().toObject();
    // The reply is the whole progress document after the removal, so it can be compared directly
    // with the first one: the story goes from 20 entries to 19, and the total drops by exactly the
    // XP of the removed milestone.
    const QJsonObject after = await(Api::instance().rejectMilestone(milestone.value("key").toString()));
    EXPECT_EQ(after.value("story").toArray().size(), 19);
    EXPECT_EQ(after.value("xp").toObject().value("total").toInt(),
        first.value("xp").toObject().value("total").toInt() - milestone.value("xp").toInt());
    // An unknown key is refused, and await passes the failure on as an exception.
    EXPECT_THROW(await(Api::instance().rejectMilestone(QStringLiteral("no-such-key"))), ApiError);

    const QJsonObject off { { "exp_progress", false } };
    await(Api::instance().post(QStringLiteral("/api/settings"), off));
    // The setting is checked through a new read, which shows that the demo stored it and did not
    // just accept the request.
    EXPECT_EQ(await(Api::instance().progress()).value("enabled"), QJsonValue(false));
}

} // namespace

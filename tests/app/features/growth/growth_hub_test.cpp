// The growth hub: its three rows in order, each pushing its page above the hub, and back returning to
// the hub without reading anything again.
#include "features/celebrate/celebration_card.h"
#include "features/celebrate/celebrations.h"
#include "features/growth/growth_hub.h"
#include "features/growth/growth_screen.h"
#include "features/life/life_screen.h"

#include "l10n/l10n.h"
#include "screens/progress.h"
#include "theme.h"
#include "ui/icons.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Runs the hub inside a real PageNavigator against the fixture server, clicking its rows and
// watching both the page stack and the request log. SetUp gives the pages an empty JSON object to
// read, so a pushed page has an answer even where its content does not matter. Language and
// reduced motion are global settings, so TearDown puts them back. The first test goes through the
// rows one after another, and the second gives the progress page a due celebration and dismisses
// it.
class GrowthHubTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        m_language = textLanguage();
        setTextLanguage(QStringLiteral("en"));
        AppMotion::setReducedOverride(true);
        for (const char* path : { "/api/growth", "/api/progress", "/api/life", "/api/insights" })
            server.on("GET", path).reply(Reply::json(QJsonObject {}));
    }
    void TearDown() override
    {
        // Widgets waiting for deleteLater are destroyed first, while the test's settings and the
        // base fixture are still in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppMotion::setReducedOverride(std::nullopt);
        setTextLanguage(m_language);
        SignedInTest::TearDown();
    }

private:
    QString m_language;
};

TEST_F(GrowthHubTest, RowsOpenTheirPagesAboveTheHub)
{
    auto* hub = new GrowthHub;
    PageNavigator navigator(hub);
    navigator.resize(800, 700);
    navigator.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator));
    EXPECT_EQ(hub->header()->titleText()->text(), "Growth");
    EXPECT_FALSE(hub->header()->subtitleText());

    const QList<NavRow*> rows = hub->findChildren<NavRow*>();
    // Stops the test on a wrong count, since the rows are then reached by index.
    ASSERT_EQ(rows.size(), 3);
    // The order is part of what is checked, because row i is compared with case i.
    const struct {
        QString label;
        QString detail;
        KevaGlyph glyph;
        const char* page;
        const char* path;
    } cases[] = {
        { "Goals", "What you are working toward", KevaGlyph::goal, "GrowthScreen", "/api/growth" },
        { "Progress", "What changed this week", KevaGlyph::growth, "ProgressScreen", "/api/progress" },
        { "Improve", "What to try next", KevaGlyph::improve, "LifeScreen", "/api/life" },
    };
    for (int i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        NavRow* row = rows[i];
        EXPECT_EQ(row->labelText()->text(), c.label);
        EXPECT_EQ(row->detailText()->text(), c.detail);
        auto* icon = row->findChild<KevaIcon*>();
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->glyph(), c.glyph) << c.page;
        EXPECT_EQ(icon->sizeHint(), QSize(20, 20));
        EXPECT_EQ(icon->tint(), tokens(icon).muted);

        // The server keeps its log across the loop, so the read is counted from here and not from
        // zero.
        const qsizetype before = server.requests(c.path).size();
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_EQ(navigator.count(), 2) << c.page;
        EXPECT_STREQ(navigator.top()->metaObject()->className(), c.page);
        EXPECT_TRUE(waitUntil([&] { return server.requests(c.path).size() == before + 1; })) << c.page;
        // Back: the hub again, nothing read on the way.
        navigator.pop();
        // The popped page may only be scheduled for deletion, so the pending deletes run before
        // the stack and the log are looked at.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(navigator.count(), 1);
        EXPECT_EQ(navigator.currentWidget(), hub);
        // Gives an unwanted read time to reach the server. Without the wait the count would be
        // compared before such a request could arrive.
        QTest::qWait(30);
        EXPECT_EQ(server.requests(c.path).size(), before + 1) << c.page;
    }
}

TEST_F(GrowthHubTest, ProgressOpenedFromTheHubPlaysWhatIsDueOnce)
{
    const QJsonArray due { QJsonObject { { "id", "a1" }, { "kind", "achievement" }, { "title", "Early bird" } } };
    server.on("GET", "/api/progress")
        .reply(Reply::json(QJsonObject { { "enabled", true }, { "hero", QJsonObject { { "level", 2 } } },
            { "spheres", QJsonArray {} }, { "celebrations", due } }));
    auto* hub = new GrowthHub;
    PageNavigator navigator(hub);
    navigator.resize(800, 700);
    navigator.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator));
    // Index 1 is the Progress row, as in the order checked by the test above.
    QTest::mouseClick(hub->findChildren<NavRow*>().at(1), Qt::LeftButton);
    ASSERT_EQ(navigator.count(), 2);
    CelebrationDialog* dialog = nullptr;
    // The condition also stores the dialog it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (dialog = navigator.findChild<CelebrationDialog*>()) != nullptr; }));
    EXPECT_EQ(dialog->card()->lines(), QStringList { t()->celebrateAchievement(QStringLiteral("Early bird")) });
    EXPECT_EQ(navigator.findChildren<CelebrationDialog*>().size(), 1);
    dialog->card()->thanksButton()->click();
    // The busy state is static and outlives this navigator, so the test waits for it to clear
    // before it ends.
    ASSERT_TRUE(waitUntil([] { return !Celebrations::busy(); }));
}

} // namespace

// The demo's week on the home screen: the decision card asks, a choice turns it into the chosen change
// with last week's question under it, and the plan card goes once the plan is confirmed. Both themes at
// 1440×900; set DORVO_SHOT_DIR to keep the pictures.
#include "base/json.h"
#include "features/today/home.h"
#include "features/today/home_seen.h"
#include "l10n/l10n.h"
#include "screens/week.h"
#include "screens/week_decision_card.h"
#include "screens/week_plan_card.h"
#include "theme.h"
#include "ui/controls.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include "support/demo_signed_in.h"
#include "support/memory_store.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

using namespace testsupport;

namespace {

// Runs the demo home screen in a signed-in session and drives its week cards with clicks. SetUp
// pins the process-wide state that would make the result vary: text language, animation, the seen
// store and the answered week. TearDown undoes this in reverse, so a new override here needs its
// counterpart there.
class DemoWeekTest : public DemoSignedInTest {
protected:
    void SetUp() override
    {
        DemoSignedInTest::SetUp();
        m_language = textLanguage();
        setTextLanguage(QStringLiteral("en"));
        AppMotion::setReducedOverride(true);
        HomeSeen::setDefaultStore(std::make_shared<MemoryStore>());
        weekAnswered().resetForTesting();
    }
    void TearDown() override
    {
        // The window goes first, and the posted deferred deletes are delivered at once, so widgets
        // queued with deleteLater are gone before the theme, the stores and the language change
        // under them.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        applyTheme(buildTheme(AppTokens::light));
        weekAnswered().resetForTesting();
        HomeSeen::setDefaultStore({});
        AppMotion::setReducedOverride(std::nullopt);
        setTextLanguage(m_language);
        DemoSignedInTest::TearDown();
    }

    // Grabs the window with `target` in view under both themes and checks that a picture came out.
    // Files are written only when the directory is set, and the light theme is back at the end, so
    // later checks start from it.
    void shoot(HomeScreen* home, QWidget* target, const QString& name)
    {
        const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
        for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
            applyTheme(buildTheme(*set));
            // A new theme can change sizes. Pending layouts are therefore carried out before the
            // scroll position is worked out, and events run again after the scroll so that the
            // grab shows the new position.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            home->findChild<QScrollArea*>()->ensureWidgetVisible(target, 0, 40);
            QCoreApplication::processEvents();
            const QImage shot = window->grab().toImage();
            EXPECT_FALSE(shot.isNull());
            if (!dir.isEmpty())
                shot.save(dir + "/week-" + name + (set == &AppTokens::light ? "-light" : "-dark") + ".png");
        }
        applyTheme(buildTheme(AppTokens::light));
    }

    // isVisibleTo(root) leaves out labels hidden inside the card, yet still counts those of a card
    // that is scrolled out of view.
    static QStringList named(QWidget* root, const char* name)
    {
        QStringList texts;
        for (StyledText* view : root->findChildren<StyledText*>(QLatin1StringView(name)))
            if (view->isVisibleTo(root))
                texts << view->text();
        return texts;
    }

    // Owns the whole widget tree. The home screen and cards are held as raw pointers in the test
    // and die with it.
    std::unique_ptr<QWidget> window;
    // The text of each request to open the chat, in order. A request without text is kept as an
    // empty string.
    QStringList chats;

private:
    QString m_language;
};

TEST_F(DemoWeekTest, HomeAsksChoosesAndConfirms)
{
    window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto* home
        = new HomeScreen({ .onOpenChat = [this](std::optional<QString> text) { chats << text.value_or(QString()); } });
    column->addWidget(home);
    window->resize(1440, 900);
    window->show();
    // Both cards appear some time after the screen does, and the code below uses their pointers
    // unchecked.
    ASSERT_TRUE(waitUntil([home] { return home->weekDecisionCard() && home->weekPlanCard(); }));
    QCoreApplication::processEvents();

    WeekDecisionCard* decision = home->weekDecisionCard();
    EXPECT_EQ(decision->face(), "options");
    EXPECT_EQ(named(decision, "optionTitle"),
        QStringList({ "Phone out of the bedroom", "A walk after lunch", "One call to an old friend" }));
    WeekPlanCard* plan = home->weekPlanCard();
    const QStringList days = named(plan, "weekPlanDay");
    ASSERT_EQ(days.size(), 4);
    // The first two names are relative, so they hold on whatever date the test runs.
    EXPECT_EQ(days.mid(0, 2), QStringList({ "Today", "Tomorrow" }));
    EXPECT_EQ(named(plan, "weekPlanFree"), QStringList { "free day" });
    shoot(home, decision, "options");
    shoot(home, plan, "plan");

    // A choice: the card shows it, and last week's question sits under it.
    decision->findChildren<OptionTile*>("weekOption").at(1)->click();
    // The card is looked up anew on each poll and once more afterwards, because the choice may
    // replace the widget and leave the old pointer dangling.
    ASSERT_TRUE(waitUntil([home] { return home->weekDecisionCard() && home->weekDecisionCard()->face() == "chosen"; }));
    decision = home->weekDecisionCard();
    EXPECT_EQ(named(decision, "weekTitle"), QStringList { "A walk after lunch" });
    auto* ask = decision->findChild<GlassCard*>("weekAskHow");
    ASSERT_TRUE(ask);
    ask->click();
    EXPECT_EQ(chats, QStringList { QString::fromUtf8("About last week's change “Lunch away from the desk”: ") });
    ASSERT_TRUE(weekAnswered().value().has_value());
    // Index 1 is the second tile, and its stored id is the string "2", not a number.
    EXPECT_EQ(asMap(weekAnswered().value()->value("current")).value("chosen"), QJsonValue("2"));
    shoot(home, decision, "chosen");

    // The plan confirmed: the home screen lets the card go; the server keeps the answer.
    home->weekPlanCard()->findChild<QPushButton*>("weekPlanConfirm")->click();
    ASSERT_TRUE(waitUntil([home] { return !home->weekPlanCard(); }));
    // Read back through the API rather than from the screen: confirming the plan must not lose the
    // choice made before it.
    const QJsonObject stored = await(Api::instance().week());
    EXPECT_EQ(WeekPlanCard::planOf(stored).value("status"), QJsonValue("confirmed"));
    EXPECT_EQ(asMap(stored.value("current")).value("chosen"), QJsonValue("2"));
}

} // namespace

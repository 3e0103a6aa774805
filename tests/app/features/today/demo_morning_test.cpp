// The demo's main task: a task planned last night in another zone is a candidate for this morning; the
// user picks it, sees it leave the day's list, and ticks it. Set DORVO_SHOT_DIR to keep the pictures of
// the Today page with the chosen and with the ticked task, in both themes at 1440×900.
#include "api.h"
#include "appearance.h"
#include "base/json.h"
#include "calendar.h"
#include "features/today/aligned_task_row.h"
#include "features/today/brief_task_row.h"
#include "features/today/day_status.h"
#include "features/today/home.h"
#include "features/today/home_seen.h"
#include "features/today/morning_task.h"
#include "features/today/morning_tasks.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/overlays.h"
#include "ui/overlays_extra.h"
#include "ui/tap_surface.h"
#include "ui/tokens.h"

#include "support/demo_signed_in.h"
#include "support/memory_store.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace testsupport;

namespace {

class DemoMorningTest : public DemoSignedInTest { };

TEST_F(DemoMorningTest, LastNightsTaskIsChosenAndTicked)
{
    // The calendar clock's time is used for the window's dates and for the candidates, so both
    // checks count from the same moment.
    const QDateTime now = CalendarClock::instance().now();
    const QJsonObject brief = await(Api::instance().home()).value("brief").toObject();
    const QList<QJsonObject> window = mapsOf(brief.value("window"));
    // Two days come back, and the first is yesterday; a task left there last night can be offered
    // this morning.
    ASSERT_EQ(window.size(), 2);
    EXPECT_EQ(window[0].value("date"), now.date().addDays(-1).toString(Qt::ISODate));
    const std::optional<MorningCandidates> set = morningTasks(brief, now, now);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->complete);
    QStringList texts;
    for (const MorningChoice& task : set->tasks)
        texts << task.text;
    EXPECT_TRUE(texts.contains("Pay the electricity bill")) << texts.join("|").toStdString();
    // Only the display zone brings it to today.
    const QString marco = QStringLiteral("Reply to Marco about the offsite");
    // Marco's task is expected only while yesterday's first section still holds items. On an empty
    // list `value(0)` gives an empty object, so the chain ends in an empty list and the check is
    // skipped.
    if (!mapsOf(mapsOf(window[0].value("sections")).value(0).value("items")).isEmpty())
        EXPECT_TRUE(texts.contains(marco)) << texts.join("|").toStdString();

    setTextLanguage(QStringLiteral("en"));
    AppMotion::setReducedOverride(true);
    // Both stores go in before HomeScreen is built, so the page starts with no remembered choice
    // and leaves nothing behind on disk.
    HomeSeen::setDefaultStore(std::make_shared<MemoryStore>());
    auto store = std::make_shared<MemoryStore>();
    MorningTaskStep::setDefaultStore(store);
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* home = new HomeScreen({});
    column->addWidget(home);
    page.resize(1440, 900);
    page.show();
    ASSERT_TRUE(waitUntil([home] { return home->tiles().lists.has_value(); }));
    MorningTaskStep* step = home->morningStep();
    ASSERT_TRUE(waitUntil([step] { return step->loaded(); }));
    QCoreApplication::processEvents();
    // The day's celebration would cover the page.
    const auto dismissDialogs = [&page] {
        for (ModalOverlay* modal : page.findChildren<ModalOverlay*>())
            modal->finish();
        // Closing comes first, then the events it causes, then the deferred deletes, which
        // processEvents does not deliver here. Without the last step a finished dialog could still
        // be found as a child of the page.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    dismissDialogs();

    step->findChild<QPushButton*>(QStringLiteral("choose"))->click();
    auto* choose = page.findChild<SimpleDialog*>(QStringLiteral("morningTaskChoose"));
    ASSERT_TRUE(choose);
    TapSurface* pick = nullptr;
    // Marco's row wins wherever it stands, and the bill is taken only while nothing is picked.
    // With the bill first and Marco second, the bill is picked and then replaced; the other way
    // round, the bill is passed over.
    for (TapSurface* row : choose->findChildren<TapSurface*>(QStringLiteral("candidate")))
        if (row->accessibleName() == marco || (!pick && row->accessibleName() == "Pay the electricity bill"))
            pick = row;
    ASSERT_TRUE(pick);
    // The name is copied before the click, because the dialog and its rows may be gone afterwards.
    const QString picked = pick->accessibleName();
    pick->click();
    ASSERT_TRUE(waitUntil([step] { return step->row() != nullptr; }));
    // Each poll first deletes rows already dropped, then looks for a visible row with the picked
    // text. The featured row is left out, since it carries the same text and is meant to stay.
    ASSERT_TRUE(waitUntil([home, picked] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (BriefTaskRow* row : home->dayStatus()->findChildren<BriefTaskRow*>())
            if (row->isVisibleTo(home) && !row->args().featured && row->args().text == picked)
                return false;
        return true;
    }));
    EXPECT_EQ(step->row()->args().text, picked);

    const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
    const auto shoot = [&](const QString& name) {
        dismissDialogs();
        for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
            applyTheme(buildTheme(*set));
            // A new theme can change sizes, so pending layout requests are delivered before the
            // grab; otherwise the picture could show the old geometry.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            const QImage shot = page.grab().toImage();
            EXPECT_FALSE(shot.isNull());
            if (!dir.isEmpty())
                shot.save(
                    dir + "/today-morning-" + name + "-" + (set == &AppTokens::light ? "light" : "dark") + ".png");
        }
        // Light is put back so that the steps after the pictures run under the same theme as those
        // before.
        applyTheme(buildTheme(AppTokens::light));
    };
    shoot(QStringLiteral("chosen"));

    BriefTaskRow* row = step->row();
    row->aligned()->completion()->click();
    ASSERT_TRUE(waitUntil([step] { return step->doneRef().has_value(); }));
    // The reload drops the ticked task from the plan; the row stays, done.
    ASSERT_TRUE(waitUntil([home] { return home->loadGeneration() >= 2 && home->tiles().lists.has_value(); }));
    // A second load generation shows that the tick caused a reload. The row is asked for anew in
    // each poll, as the reload may replace it, and it must be done and no longer busy before the
    // picture is taken.
    ASSERT_TRUE(waitUntil([step] { return step->row() && step->row()->isDone() && !step->row()->isBusy(); }));
    QCoreApplication::processEvents();
    shoot(QStringLiteral("ticked"));

    // These defaults are static and outlive the test, so they are cleared for whatever runs next.
    MorningTaskStep::setDefaultStore({});
    HomeSeen::setDefaultStore({});
    AppMotion::setReducedOverride(std::nullopt);
}

} // namespace

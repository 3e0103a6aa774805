// The demo's study data as a person sees it: every section of the page filled, and the Today card
// skipping the class the day's plan already shows.
#include "features/study/study.h"
#include "features/study/study_preview.h"

#include "calendar.h"
#include "format.h"
#include "l10n/l10n.h"
#include "ui/styled_text.h"

#include "support/demo_screen.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QBoxLayout>

using namespace testsupport;

namespace {

// Both tests run on the demo's own data, with no answers written here. One mounts the page in a
// bare window and waits until its data is in before it looks for sections. The other builds the
// Today card directly from the demo's home answer, so the plan and the study data come from one
// read.
class DemoStudyTest : public DemoScreenTest { };

TEST_F(DemoStudyTest, EverySectionIsFilled)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* screen = new StudyScreen;
    column->addWidget(screen);
    window.resize(1000, 900);
    window.show();
    ASSERT_TRUE(waitUntil([screen] { return screen->data().has_value(); }));
    QCoreApplication::processEvents();
    for (const char* section : { "studyUpcoming", "studyCheckPast", "studyUndated", "studyClasses", "studyDone" })
        EXPECT_TRUE(screen->findChild<QWidget*>(section)) << section;
    // The list of done work stops at ten rows, so exactly ten means the demo has enough to fill
    // it.
    EXPECT_EQ(screen->findChild<QWidget*>("studyDone")->findChildren<MiniRow*>().size(), 10);
    EXPECT_TRUE(screen->findChild<StyledText*>("studyUpdated"));
    // The class held in London shows both zones.
    EXPECT_TRUE(screen->findChild<StyledText*>("classZones"));
}

TEST_F(DemoStudyTest, TodayCardSkipsTheClassOfThePlan)
{
    const QJsonObject home = await(Api::instance().home());
    const QJsonObject study = asMap(home.value("study"));
    const QDateTime now = CalendarClock::instance().now();
    // Without this the skip below would prove nothing: the plan has to cover the class that is
    // running.
    EXPECT_TRUE(StudyPreview::coveredIds(asMap(home.value("brief")), now).contains(demoStudyRunningClassId()));
    const QList<QJsonObject> classes = upcomingClasses(study, now);
    ASSERT_GE(classes.size(), 2);
    EXPECT_EQ(classes[0].value("event_id"), demoStudyRunningClassId());

    const StudyPreview card(study, asMap(home.value("brief")));
    auto* line = card.findChild<StyledText*>("previewClass");
    ASSERT_TRUE(line);
    // The card names the second class, since the first is the one the plan covers.
    EXPECT_EQ(line->text(),
        t()->studyNextClass(StudyPreview::short_(classes[1], now)) + " · " + classes[1].value("course").toString());
    EXPECT_EQ(card.findChildren<StyledText*>("previewDeadline").size(), 2);
}

} // namespace

/*
 * Sets up the demo's areas on one DemoService through a flat list of calls, whose order is the
 * order of installation.
 */
#include "support/demo_areas.h"

#include "support/demo_calendar.h"
#include "support/demo_chat.h"
#include "support/demo_chat_actions.h"
#include "support/demo_drafts.h"
#include "support/demo_evening.h"
#include "support/demo_focus.h"
#include "support/demo_growth.h"
#include "support/demo_health.h"
#include "support/demo_home.h"
#include "support/demo_journal.h"
#include "support/demo_life.h"
#include "support/demo_money.h"
#include "support/demo_persona.h"
#include "support/demo_progress.h"
#include "support/demo_protocol.h"
#include "support/demo_screentime.h"
#include "support/demo_service.h"
#include "support/demo_settings.h"
#include "support/demo_story.h"
#include "support/demo_study.h"
#include "support/demo_tasks.h"
#include "support/demo_telegram.h"
#include "support/demo_usage.h"
#include "support/demo_week.h"
#include "support/demo_workspace.h"

namespace testsupport {

// Every area gets the same service, so they share its routes and kept state. A new area belongs
// after those it relies on.
void installDemoAreas(DemoService& demo)
{
    installDemoWorkspace(demo);
    // Chat restores its conversation during this call, so the service's kept state must be loaded
    // beforehand.
    installDemoChat(demo);
    installDemoHome(demo);
    installDemoEvening(demo);
    installDemoJournal(demo);
    installDemoScreentime(demo);
    installDemoHealth(demo);
    installDemoStudy(demo);
    installDemoSettings(demo);
    installDemoMoney(demo);
    installDemoFocus(demo);
    installDemoTasks(demo);
    // This only registers a route; edits and task lists are read at each request, so later changes
    // still show in the calendar.
    installDemoCalendar(demo);
    installDemoPersona(demo);
    installDemoChatActions(demo);
    installDemoDrafts(demo);
    installDemoProtocol(demo);
    installDemoLife(demo);
    installDemoUsage(demo);
    installDemoProgress(demo);
    installDemoGrowth(demo);
    installDemoStory(demo);
    installDemoTelegram(demo);
    installDemoWeek(demo);
}

} // namespace testsupport

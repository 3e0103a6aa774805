// The lists screen and the plan calendar against the demo service: the demo's lists gathered by day,
// upcoming and by list, a stale tick refused and reloaded, and the calendar's plans of today. With
// DORVO_SHOTS set, both screens are saved there in both themes at 1440×900.
#include "features/journal/calendar_view.h"
#include "features/tasks/lists.h"

#include "calendar.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "support/demo_screen.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

using namespace testsupport;

namespace {

// Mounts the lists screen and the plan calendar in a 1440 by 900 window, once per theme, and
// checks what they show of the demo data. Each test hands a new page to `mount`, waits until the
// page holds its data, and only then looks up widgets or takes a picture. The window belongs to
// the fixture and is replaced by the next mount, so a page pointer is good for one pass of the
// loop.
class DemoListsTest : public DemoScreenTest {
protected:
    void SetUp() override
    {
        DemoScreenTest::SetUp();
        // The scale is static and outlives this fixture, so `TearDown` has to put 1 back for the
        // tests that follow.
        Toast::setTimeScale(0.05);
    }
    void TearDown() override
    {
        Toast::setTimeScale(1);
        DemoScreenTest::TearDown();
    }

    template <typename T> T* mount(T* page, const AppTokens& set)
    {
        applyTheme(buildTheme(set));
        // Replacing the window deletes the one before it together with the page inside; pointers
        // from an earlier mount are dead from here on.
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The layout gives the page to the window as a child, so callers can pass a bare `new` and
        // never delete it.
        column->addWidget(page);
        window->resize(1440, 900);
        window->show();
        QCoreApplication::processEvents();
        return page;
    }

    void shoot(const QString& name)
    {
        const QByteArray dir = qgetenv("DORVO_SHOTS");
        if (dir.isEmpty())
            return;
        // Twenty rounds of 20 ms give running animations at least 400 ms to finish before the
        // grab.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
        window->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
    }

    static QStringList titlesIn(const QWidget* card)
    {
        QStringList out;
        // A null card yields an empty list, so a card that was not found fails the caller's check
        // instead of crashing.
        if (card)
            for (const _Item* row : card->findChildren<_Item*>())
                out << row->titleText()->text();
        return out;
    }
};

TEST_F(DemoListsTest, ListsAreGatheredAndAStaleTickReloads)
{
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        auto* screen = mount(new ListsScreen({ .pageLayout = true }), *set);
        ASSERT_TRUE(waitUntil([screen] { return screen->lists().has_value(); }));
        QCoreApplication::processEvents();
        const QStringList byDay = titlesIn(screen->findChild<QWidget*>("byDay"));
        EXPECT_TRUE(byDay.contains("Send the signed contract to Anna"));
        EXPECT_TRUE(byDay.contains("Review Marco's pull request"));
        const QStringList upcoming = titlesIn(screen->findChild<QWidget*>("upcoming"));
        // Compares the last title as a slice: with no rows it is an empty list and a plain
        // failure, where `last()` would be invalid.
        EXPECT_EQ(upcoming.mid(upcoming.size() - 1), (QStringList { "Pay the car insurance" }));
        EXPECT_TRUE(upcoming.contains("Renew the passport"));
        QStringList sections;
        for (const SectionTitle* title : screen->findChildren<SectionTitle*>())
            sections << title->titleText()->text();
        EXPECT_TRUE(sections.contains(QStringLiteral("🛒 SHOPPING")));
        shoot(set == &AppTokens::light ? "lists-light" : "lists-dark");
    }

    // A tick with a key the demo no longer knows: refused, taken back, and the lists read again.
    auto* screen = qobject_cast<ListsScreen*>(window->findChild<ListsScreen*>());
    ASSERT_TRUE(screen);
    const TaskListRef list = screen->lists()->at(0);
    // Changes the screen's own item in place, so the following toggle sends a key that no longer
    // matches the demo's.
    list->items[0]->insert("item_key", "stale");
    await(screen->toggle(list, 0, true));
    // Holds both when `done` is false and when the key is absent.
    EXPECT_NE(list->items[0]->value("done"), QJsonValue(true));
    ASSERT_TRUE(waitUntil([this] {
        Toast* shown = currentToast(window.get());
        return shown && shown->textView()->text() == t()->listsChanged();
    }));
}

TEST_F(DemoListsTest, CalendarShowsTheDemoPlans)
{
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        auto* page = mount(new PlanCalendar({}), *set);
        ASSERT_TRUE(waitUntil([page] { return page->data().has_value(); }));
        QCoreApplication::processEvents();
        QStringList titles;
        for (const QJsonObject& plan : page->dayPlans())
            titles << plan.value("title").toString();
        EXPECT_TRUE(titles.contains("Morning run")) << titles.join(", ").toStdString();
        shoot(set == &AppTokens::light ? "calendar-month-light" : "calendar-month-dark");
        // Each pass mounts a new calendar, so a single click is enough to go from month to week.
        page->modeButton()->click();
        ASSERT_TRUE(waitUntil([page] { return page->data().has_value(); }));
        shoot(set == &AppTokens::light ? "calendar-week-light" : "calendar-week-dark");
    }
}

} // namespace

// The demo's finances on the money page, rendered at 1440×900 in both themes (kept in the temp folder
// to be looked at).
#include "l10n/l10n.h"
#include "screens/money.h"
#include "screens/money_months.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include "support/demo_signed_in.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Shows the money page on demo data in English, once for each theme, and checks the months card,
// the rouble total and the number of accounts, goals and purchases. The months card appearing is
// the sign that data has arrived; a second wait covers layout, so the pictures are taken only
// after the sections have a size. One picture holds the window and another the full scrolled
// content.
class DemoMoneyTest : public DemoSignedInTest { };

TEST_F(DemoMoneyTest, ShowsTheDemoFinancesInBothThemes)
{
    const QString before = textLanguage();
    setTextLanguage(QStringLiteral("en"));
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        applyTheme(buildTheme(*set));
        QWidget window;
        window.setAutoFillBackground(true);
        auto* screen = new MoneyScreen({}, &window);
        screen->setGeometry(0, 0, 1440, 900);
        window.resize(1440, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntil([&] { return screen->findChild<MonthsCard*>() != nullptr; }));
        // Widgets queued with deleteLater stay children until the event is delivered, so they
        // would still be found and counted by the lookups below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        MonthsCard* card = screen->findChild<MonthsCard*>();
        EXPECT_EQ(card->months().size(), 12) << "thirteen months, the oldest dropped";
        // Twelve months have indexes 0 to 11, so the current month is 11 and the selection falls
        // on the one before it, 10.
        EXPECT_EQ(card->selected(), 10) << "the current month is incomplete";
        EXPECT_EQ(screen->findChild<StatCard*>(QStringLiteral("totalFirst"))->valueText()->text(),
            QStringLiteral("563 321 ₽"))
            << "the dollar account stays out of the rouble total";
        EXPECT_EQ(screen->findChildren<money::Account*>().size(), 4);
        EXPECT_EQ(screen->findChildren<money::Goal*>().size(), 3);
        EXPECT_EQ(screen->findChildren<money::Purchase*>().size(), 3);

        // The list lays out its new sections on the next passes.
        EXPECT_TRUE(waitUntil([&] {
            const QList<money::Goal*> goals = screen->findChildren<money::Goal*>();
            return card->height() > card->bars()->height() + 100 && !goals.isEmpty() && goals.last()->height() > 60
                && goals.last()->isVisible();
        }));
        QTest::qWait(50);
        const QImage shot = window.grab().toImage();
        shot.save(QDir::temp().filePath(QStringLiteral("dorvo-money-%1.png").arg(theme)));
        // A grab is measured in device pixels, so this size holds at a device pixel ratio of 1; at
        // 2 it would be 2880×1800.
        EXPECT_EQ(shot.size(), QSize(1440, 900));
        // The whole list, to look at every section.
        screen->page()->scrollArea()->widget()->grab().toImage().save(
            QDir::temp().filePath(QStringLiteral("dorvo-money-%1-all.png").arg(theme)));
    }
    setTextLanguage(before);
}

} // namespace

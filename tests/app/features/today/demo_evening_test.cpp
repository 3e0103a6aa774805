// The evening review against the demo service: the day's rows, a save that the service refuses for
// one entry, and the results view. With DORVO_SHOTS set, the sheet and the results are saved there in
// both themes.
#include "features/today/evening_review.h"

#include "l10n/l10n.h"
#include "theme.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "support/demo_screen.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

using namespace testsupport;

namespace {

// The parameter picks the theme: true runs the test in light, false in dark.
class DemoEveningTest : public DemoScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    // The theme goes on before the window exists, so the window and the sheet opened in it are
    // built under the theme being tested.
    void mount(const AppTokens& set)
    {
        applyTheme(buildTheme(set));
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        window->resize(1440, 900);
        window->show();
        QCoreApplication::processEvents();
    }

    void shoot(const QString& name)
    {
        // Without the variable this returns before the loop, so an ordinary run skips the wait.
        // With it, 20 rounds of 20 ms give animations at least 400 ms to end before the grab.
        const QByteArray dir = qgetenv("DORVO_SHOTS");
        if (dir.isEmpty())
            return;
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
        window->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
    }

    // A failed ASSERT_TRUE leaves this helper only; the calling test goes on with its next line.
    static void click(QWidget* control)
    {
        ASSERT_TRUE(control);
        qobject_cast<QAbstractButton*>(control)->click();
        QCoreApplication::processEvents();
    }
};

// Each theme gets a service of its own, so both start from the same open day.
TEST_P(DemoEveningTest, TheDayIsReviewedAndTheRefusedEntryIsListed)
{
    {
        const bool light = GetParam();
        mount(light ? AppTokens::light : AppTokens::dark);
        bool done = false;
        bool saved = false;
        // The window and the two flags come in as parameters, not captures: the lambda is a
        // temporary and its captures would be gone once the coroutine resumes. `saved` is written
        // before `done`, so a true `done` means `saved` is final.
        [](QWidget* from, bool& done, bool& saved) -> QCoro::Task<void> {
            saved = co_await showEvening(from);
            done = true;
        }(window.get(), done, saved);
        ASSERT_TRUE(waitUntil([this] { return window->findChild<_EveningSheet*>() != nullptr; }));
        _EveningSheet* s = window->findChild<_EveningSheet*>();
        ASSERT_FALSE(s->view().value("tasks").toArray().isEmpty());
        // The overdue task and the untimed plan wait behind "more".
        auto* more = s->body()->findChild<QPushButton*>(QStringLiteral("more"));
        ASSERT_TRUE(more);
        EXPECT_EQ(more->text(), t()->eveningMore(2));

        // Four rows are staged, one for each kind of choice: task done, task moved to the week,
        // plan done, plan cancelled. "week" is pressed only after "move" on the same row. The bank
        // plan is the entry the service will refuse.
        click(s->control(QStringLiteral("inbox/0"), QStringLiteral("completion")));
        click(s->control(QStringLiteral("inbox/2"), QStringLiteral("move")));
        click(s->control(QStringLiteral("inbox/2"), QStringLiteral("week")));
        click(s->control(QStringLiteral("plan-call-bank"), QStringLiteral("completion")));
        click(s->control(QStringLiteral("plan-gym"), QStringLiteral("cancel")));
        click(s->findChild<QPushButton*>(QStringLiteral("momentToggle")));
        s->momentField()->setPlainText(QStringLiteral("Sunset walk with Anna"));
        shoot(QStringLiteral("evening-staged-") + (light ? "light" : "dark"));

        // The first press saves and turns the sheet to its results; the second press of the same
        // button closes it and lets showEvening return.
        click(s->mainButton());
        ASSERT_TRUE(waitUntil([s] { return s->results().has_value(); }));
        QStringList refused;
        for (const _EveningSheet::Result& r : *s->results())
            if (!r.accepted)
                refused << r.title;
        EXPECT_EQ(refused, QStringList { QStringLiteral("Call the bank about the card") });
        shoot(QStringLiteral("evening-results-") + (light ? "light" : "dark"));
        click(s->mainButton());
        ASSERT_TRUE(waitUntil([&done] { return done; }));
        EXPECT_TRUE(saved);

        // The next read shows the day closed with its moment.
        const QString path = QStringLiteral("/api/evening");
        // Read with caching off, so the answer shows what the service stored and not a review read
        // earlier.
        const QJsonObject after = await(Api::instance().get(path, { .cached = false }));
        EXPECT_EQ(after.value("closed").toObject().value("moment").toString(), QStringLiteral("Sunset walk with Anna"));
    }
}

// The name generator ends each test's name in "light" or "dark" instead of an index.
INSTANTIATE_TEST_SUITE_P(Themes, DemoEveningTest, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "light" : "dark"; });

} // namespace

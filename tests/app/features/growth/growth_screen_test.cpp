// The goals page against the fixture server: what it draws from a document, marking a step with its
// question, body and failures, the error box across writes, reloads on the API's retry, and closing it
// while a read or a write is under way.
#include "features/growth/growth_cards.h"
#include "features/growth/growth_screen.h"

#include "base/async.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/controls.h"
#include "ui/overlays.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Drives the goals screen through its public calls and real clicks, and checks the document, the
// error and the request log together. open gives the first read its reply and returns a settled
// screen, and answer then plays the user in the confirmation that a step tap raises. A write's
// reply becomes the new document and rebuilds the cards, so widgets are looked up again after a
// reload. This helper counts only views visible within root, which leaves out hidden ones that
// findChildren would still return. Language, motion and toast speed are global and are restored in
// TearDown.
template <typename T> QList<T*> shown(QWidget* root, const QString& name = {})
{
    QList<T*> out;
    for (T* view : root->findChildren<T*>(name))
        if (view->isVisibleTo(root))
            out.append(view);
    return out;
}

// A missing section gives an empty list, so the result of findChild can be passed in unchecked.
QStringList goalTitles(QWidget* section)
{
    QStringList out;
    if (!section)
        return out;
    for (GoalCard* card : shown<GoalCard>(section))
        out.append(card->titleText()->text());
    return out;
}

// An empty status stands for an active goal in the tests below, since only "done" and "paused"
// move a goal out of the active list.
QJsonObject goal(const char* id, const char* title, const char* status, QJsonArray steps = {})
{
    return { { "id", id }, { "title", title }, { "status", status }, { "steps", steps } };
}

class GrowthScreenTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        m_language = textLanguage();
        setTextLanguage(QStringLiteral("en"));
        AppMotion::setReducedOverride(true);
        // Runs toasts at a twentieth of their normal time. TearDown sets the scale back to 1 for
        // later tests.
        Toast::setTimeScale(0.05);
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppMotion::setReducedOverride(std::nullopt);
        Toast::setTimeScale(1);
        setTextLanguage(m_language);
        SignedInTest::TearDown();
    }

    // The reply is registered before the screen exists because the screen starts reading by
    // itself.
    std::unique_ptr<GrowthScreen> open(const Reply& reply)
    {
        server.on("GET", "/api/growth").reply(reply);
        auto screen = std::make_unique<GrowthScreen>();
        screen->resize(700, 900);
        screen->show();
        // Either outcome ends the wait, so the same helper serves a good reply and a 500.
        EXPECT_TRUE(waitUntil([&] { return screen->document() || screen->error(); }));
        QCoreApplication::processEvents();
        // Clears widgets the first fill has replaced, so later searches do not find views that are
        // about to go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen;
    }

    // Answers the one confirmation still open; its message, or empty when none came.
    static QString answer(QWidget* screen, bool yes)
    {
        ConfirmDialog* dialog = nullptr;
        // An answered dialog can still be among the window's children, so finished ones are passed
        // over. Otherwise a second question in the same test could be answered on the first one's
        // dialog.
        waitUntil([&] {
            for (ConfirmDialog* d : screen->window()->findChildren<ConfirmDialog*>())
                if (!d->isFinished())
                    dialog = d;
            return dialog != nullptr;
        });
        if (!dialog)
            return {};
        EXPECT_EQ(dialog->confirmButton()->text(), "Mark");
        const QString message = dialog->messageText()->text();
        (yes ? dialog->confirmButton() : dialog->cancelButton())->click();
        return message;
    }

    static QString toastText(QWidget* screen)
    {
        // Gives an empty string when no toast is up, so the call can be polled inside a wait.
        Toast* toast = currentToast(screen->window());
        return toast ? toast->textView()->text() : QString();
    }

private:
    QString m_language;
};

TEST_F(GrowthScreenTest, NoActiveGoalShowsTheEmptyStateAndTheFinishedInOrder)
{
    // Paused and reached goals alternate here, while the page lists the reached ones first. Both
    // groups keep their document order.
    const QJsonObject document { { "goals",
        QJsonArray { goal("p1", "Paused 1", "paused"), goal("r1", "Reached 1", "done"),
            goal("p2", "Paused 2", "paused"), goal("r2", "Reached 2", "done") } } };
    auto screen = open(Reply::json(document));
    QWidget* heading = screen->findChild<QWidget*>("headingSection");
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->findChild<SectionTitle*>()->titleText()->text(), "WHERE I'M HEADING");
    auto* empty = heading->findChild<EmptyState*>("growthEmpty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->titleText()->text(), "No goals yet");
    EXPECT_EQ(empty->bodyText()->text(), "Tell Dorvo where you'd like to get to — it'll be broken down into steps.");
    EXPECT_TRUE(goalTitles(heading).isEmpty());
    QWidget* finished = screen->findChild<QWidget*>("finishedSection");
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->findChild<SectionTitle*>()->titleText()->text(), "REACHED AND PAUSED");
    EXPECT_EQ(goalTitles(finished), (QStringList { "Reached 1", "Reached 2", "Paused 1", "Paused 2" }));
    // A section without items is not built at all, so the search returns null and not a hidden
    // widget.
    for (const char* name : { "focusSection", "earnedSection", "momentsSection" })
        EXPECT_FALSE(screen->findChild<QWidget*>(name)) << name << " without items";
    EXPECT_EQ(screen->list("goals").size(), 4);
    EXPECT_TRUE(screen->list("moments").isEmpty());

    // With an active goal the empty state goes; the sections follow the document.
    QJsonArray moments;
    for (int i = 1; i <= 50; ++i)
        moments.append(QJsonObject { { "date", "2025-03-05" }, { "text", QString::number(i) } });
    const QJsonObject full { { "goals", QJsonArray { goal("a", "Active", "") } },
        { "achievements",
            QJsonArray { QJsonObject { { "title", "Go" }, { "focus", true } },
                QJsonObject { { "title", "Got" }, { "unlocked", "2025-03-01" } } } },
        { "moments", moments } };
    // Registering the path again changes what the next read gets, and load then fetches it into
    // the same screen.
    server.on("GET", "/api/growth").reply(Reply::json(full));
    await(screen->load());
    QCoreApplication::processEvents();
    // Views of the first document may still be waiting for deletion. The null check on
    // finishedSection below needs them gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown<EmptyState>(screen.get(), "growthEmpty").isEmpty());
    EXPECT_EQ(goalTitles(screen->findChild<QWidget*>("headingSection")), (QStringList { "Active" }));
    EXPECT_EQ(shown<FocusBadge>(screen.get()).size(), 1);
    EXPECT_EQ(shown<Badge>(screen.get()).size(), 1);
    const QList<MomentRow*> rows = shown<MomentRow>(screen.get());
    // The page keeps the limit of the lists: of 50 moments the newest 40 are shown, starting with
    // number 50.
    ASSERT_EQ(rows.size(), 40);
    EXPECT_EQ(rows.first()->textView()->text(), "50");
    EXPECT_EQ(rows.first()->dateText()->text(), "5 Mar");
    EXPECT_FALSE(screen->findChild<QWidget*>("finishedSection"));
}

TEST_F(GrowthScreenTest, MarkingAStep)
{
    const QJsonObject document { { "goals",
        QJsonArray { goal("g1", "Run", "",
            { QJsonObject { { "text", "Shoes" }, { "done", true } }, "stray",
                QJsonObject { { "text", "5 km" }, { "done", true }, { "counted", false } },
                QJsonObject { { "text", "10 km" } } }) } } };
    auto screen = open(Reply::json(document));
    // Looked up anew on each call, because a reply replaces the cards and would leave a stored row
    // pointer dangling.
    const auto rows = [&] { return shown<GoalCard>(screen.get()).value(0)->stepRows(); };
    ASSERT_EQ(rows().size(), 3);

    // Cancelled: nothing goes out.
    QTest::mouseClick(rows()[1], Qt::LeftButton);
    EXPECT_EQ(answer(screen.get(), false), "Mark «5 km» as done?");
    // A short wait, so that a request sent by mistake would be in the log before it is checked.
    QTest::qWait(50);
    EXPECT_TRUE(server.requests("/api/growth/step").isEmpty());

    // Confirmed: the step's index among the object steps and its own text; the reply replaces the page.
    const QJsonObject after { { "goals", QJsonArray { goal("g1", "Run again", "") } } };
    // Two replies in a row: the first write succeeds with a new document, and the second is
    // refused with 409.
    server.on("POST", "/api/growth/step")
        .reply(Reply::json(after))
        .reply(Reply::json(QJsonObject { { "error", "gone" }, { "message", "Goal is gone" } }, 409));
    QTest::mouseClick(rows()[2], Qt::LeftButton);
    EXPECT_EQ(answer(screen.get(), true), "Mark «10 km» as done?");
    ASSERT_TRUE(waitUntil([&] { return screen->document() == after; }));
    ASSERT_EQ(server.requests("/api/growth/step").size(), 1);
    // The 10 km step is at position 3 of the array but is sent as index 2, because the stray
    // string is not counted.
    EXPECT_EQ(server.requests("/api/growth/step")[0].json(),
        (QJsonObject { { "goal", "g1" }, { "index", 2 }, { "text", "10 km" } }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(goalTitles(screen->findChild<QWidget*>("headingSection")), (QStringList { "Run again" }));

    // Refused: the server's text in the toast, the document as it was.
    auto task = screen->tapStep("g1", 0, "x");
    // The task waits for the question to be answered, so the answer has to come before the await
    // or the test would hang there.
    answer(screen.get(), true);
    await(std::move(task));
    EXPECT_EQ(screen->document(), after);
    // The expected text is the prefix plus the app's own wording for status 409, not the message
    // in the reply. The toast is polled because it may appear after the task has ended.
    EXPECT_TRUE(waitUntil([&] { return toastText(screen.get()) == "Not saved: " + t()->serverError(409); }))
        << toastText(screen.get()).toStdString();
}

// A goal of thousands of steps builds the rows near what shows, more as the page is scrolled, each
// tapping its own index; the page may be left while the rest are still coming.
TEST_F(GrowthScreenTest, AGoalOfThousandsOfStepsBuildsWhatShowsAndMayBeLeftWhileFilling)
{
    QJsonArray steps;
    for (int i = 0; i < 5000; ++i)
        steps.append(QJsonObject { { "text", QStringLiteral("Step %1").arg(i) } });
    auto screen = open(Reply::json(QJsonObject { { "goals", QJsonArray { goal("g1", "Long", "", steps) } } }));
    GoalCard* card = shown<GoalCard>(screen.get()).value(0);
    ASSERT_TRUE(card);
    // Gives the card plenty of event loop passes to add rows, so a count still under 1000 shows
    // that filling stops near the visible part and does not run on to 5000.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    const qsizetype first = card->stepRows().size();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 1000);

    QScrollBar* bar = screen->findChild<QScrollArea*>()->verticalScrollBar();
    // Scrolls to the end again on every poll, since the maximum moves as rows are added.
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return card->stepRows().size() > first;
    }));
    // All the steps are objects, so a row's position equals its step number. With 300 rows built,
    // the last one would be Step 299.
    const qsizetype later = card->stepRows().size() - 1;
    QTest::mouseClick(card->stepRows().at(later), Qt::LeftButton);
    EXPECT_EQ(answer(screen.get(), false), QStringLiteral("Mark «Step %1» as done?").arg(later));

    // Destroys the screen with rows still unbuilt. The event passes after it give any leftover
    // filling work a chance to run against the deleted card.
    screen.reset();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

TEST_F(GrowthScreenTest, AnErrorBoxStaysUntilAReadSucceeds)
{
    auto screen = open(Reply::status(500));
    ASSERT_TRUE(screen->error());
    EXPECT_FALSE(screen->document());
    EXPECT_EQ(shown<ErrorBox>(screen.get()).size(), 1);

    // A step written meanwhile brings a document, but the failed read still shows.
    const QJsonObject written { { "goals", QJsonArray { goal("g1", "Run", "") } } };
    server.on("POST", "/api/growth/step").reply(Reply::json(written));
    // Called directly because no card is on the page yet: the read failed and there is no row to
    // click.
    auto task = screen->tapStep("g1", 0, "a");
    answer(screen.get(), true);
    await(std::move(task));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen->document(), written);
    // Only a successful read clears the error. The write brings a document but leaves the box in
    // place above it.
    EXPECT_TRUE(screen->error());
    EXPECT_EQ(shown<ErrorBox>(screen.get()).size(), 1);
    EXPECT_EQ(shown<GoalCard>(screen.get()).size(), 1) << "the document under the box";

    // The retry button reads again and clears the box.
    const QJsonObject read { { "goals", QJsonArray { goal("g2", "Read", "") } } };
    server.on("GET", "/api/growth").reply(Reply::json(read));
    shown<ErrorBox>(screen.get()).first()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->error(); }));
    // The old box may only be scheduled for deletion when the error clears, so it is removed
    // before the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown<ErrorBox>(screen.get()).isEmpty());
    EXPECT_EQ(screen->document(), read);

    // A retry of the API after an outage reads the page again.
    const qsizetype reads = server.requests("/api/growth").size();
    // Emits the signal by hand in place of a real outage. The screen is expected to answer with
    // exactly one more read.
    Q_EMIT Api::instance().retriesChanged(1);
    EXPECT_TRUE(waitUntil([&] { return server.requests("/api/growth").size() == reads + 1; }));
}

TEST_F(GrowthScreenTest, ClosedWhileReadingOrWriting)
{
    server.on("GET", "/api/growth").reply(Reply::hold());
    auto screen = std::make_unique<GrowthScreen>();
    // The screen is never shown here, and its read starts all the same. Waiting until the server
    // holds it makes sure the close happens in the middle of the request.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    screen.reset();
    // The reply is released only after the screen is gone, so whatever waits for it must not touch
    // the deleted screen.
    server.release(Reply::json(QJsonObject { { "goals", QJsonArray {} } }));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    QCoreApplication::processEvents();

    screen = open(Reply::json(QJsonObject { { "goals", QJsonArray {} } }));
    server.on("POST", "/api/growth/step").reply(Reply::hold());
    // Detached and not awaited, because the write cannot finish until the server lets go, and the
    // screen is to be closed before that.
    detach(screen->tapStep("g1", 0, "a"), "test step");
    answer(screen.get(), true);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    screen.reset();
    // This time the late reply is a failure, so the error path is also run without its screen.
    server.release(Reply::status(500));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    QCoreApplication::processEvents();
}

} // namespace

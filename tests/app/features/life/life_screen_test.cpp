// The improvements page: the schedule card and its time picker, the busy poll, writes with their
// toasts and disabled controls, the rephrase dialog's edits, the cards' parts, the insights and the
// history texts.
#include "base/text_length.h"
#include "features/life/life_cards.h"
#include "features/life/life_reword.h"
#include "features/life/life_screen.h"
#include "features/today/insight_card.h"

#include "nav.h"
#include "shell/shell_pages.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/states.h"
#include "ui/surfaces.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QToolButton>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Builds a complete suggestion and then lays `extra` over it. QJsonObject::insert replaces the
// value of a key that is already there, so { "title", "Run" } changes the title alone and the
// other five fields keep their defaults.
QJsonObject suggestion(const QString& id, QJsonObject extra = {})
{
    QJsonObject s { { "id", id }, { "sphere", "health" }, { "title", "Walk" }, { "noticed", "You sit a lot." },
        { "idea", "Walk after lunch." }, { "change", "More energy." } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s.insert(it.key(), it.value());
    return s;
}

// The overlay works on top-level keys only and replaces their values whole. Passing a "schedule"
// that holds just "days" therefore also drops the default "time" of 20:00, and tests that need
// both must give both. The ids "s1" and "t1" are the ones the answer tests expect in the posted
// bodies.
QJsonObject documentWith(QJsonObject extra = {})
{
    QJsonObject d { { "busy", false }, { "summary", "Busy weeks." }, { "week_open", true },
        { "suggestions", QJsonArray { suggestion("s1") } },
        { "trying",
            QJsonArray { QJsonObject { { "id", "t1" }, { "sphere", "sleep" }, { "title", "Bed at 23" },
                { "idea", "Lights off." }, { "note", "Going well" }, { "status", "week" } } } },
        { "history", QJsonArray { QJsonObject { { "title", "Old" }, { "status", "later" } } } },
        { "schedule", QJsonObject { { "days", QJsonArray { 0 } }, { "time", "20:00" } } } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d.insert(it.key(), it.value());
    return d;
}

// The first view of a type under `root` that is shown (a replaced one may wait for its deletion).
template <typename T> T* shown(QWidget* root, const QString& name = {})
{
    // A null name matches children of every name. isVisibleTo(root) asks whether the view would
    // show if `root` did, so it skips views hidden on their own account or by a parent below
    // `root`.
    for (T* view : root->findChildren<T*>(name))
        if (view->isVisibleTo(root))
            return view;
    return nullptr;
}

class LifeTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        // The interval is static and so shared by every LifeScreen in the process. The short value
        // keeps polling tests quick; a test that must look at the page between two reads sets a
        // longer one before it opens the page.
        LifeScreen::setPollInterval(60ms);
        // Gives the page's separate insights read an empty answer, so tests that are not about
        // insights need not script it.
        server.on("GET", "/api/insights").reply(Reply::json(QJsonObject { { "insights", QJsonArray {} } }));
    }
    void TearDown() override
    {
        // Without this the 60 ms, or whatever a test chose, would carry over to later tests in the
        // same process.
        LifeScreen::setPollInterval(5000ms);
        HomeTestBase::TearDown();
    }

    // For tests that need a single document. Those that need a series of answers script the GET
    // themselves and call open() directly.
    LifeScreen* page(const QJsonObject& document)
    {
        server.on("GET", "/api/life").reply(Reply::json(document));
        return open();
    }

    // Returns only when the page can be examined, so callers may look up its views at once. The
    // check inside is an EXPECT because gtest's ASSERT macros work only in functions that return
    // void.
    LifeScreen* open()
    {
        LifeScreen* screen = mount(new LifeScreen, 1000);
        // Shown once the page's views have come up: the schedule, or the error box.
        EXPECT_TRUE(waitUntil([screen] {
            // Both halves are needed: the document or error can be set before the views for it are
            // in place, and a lookup made in between would find nothing or an old view.
            return (screen->document() && shown<ScheduleCard>(screen)) || (screen->error() && shown<ErrorBox>(screen));
        }));
        settle();
        return screen;
    }

    // The one dialog of a kind over the window, once it is shown.
    template <typename T> T* dialog(const char* name)
    {
        T* found = nullptr;
        // The result of the wait is dropped on purpose: after a timeout `found` is still null, and
        // callers assert on the pointer. Finished dialogs are passed over because they may stay
        // children of the window for a while.
        waitUntil([&] {
            for (T* candidate : window->findChildren<T*>(QString::fromLatin1(name)))
                if (candidate->isVisible() && !candidate->isFinished())
                    found = candidate;
            return found != nullptr;
        });
        return found;
    }

    QList<QJsonObject> posted(const QString& path) const
    {
        QList<QJsonObject> bodies;
        for (const testsupport::Request& r : server.requests(path))
            bodies << r.json();
        return bodies;
    }

    // Names the page's visible top-level parts. Only direct children of "lifeContent" count, so
    // named widgets inside a card stay out, and callers compare the list including its order.
    static QStringList sections(QWidget* screen)
    {
        QStringList names;
        for (QWidget* child :
            screen->findChild<QWidget*>("lifeContent")->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisibleTo(screen))
                names << child->objectName();
        return names;
    }

    // Every control of the page that writes, with whether it takes input now.
    static QList<std::pair<QString, bool>> actionControls(QWidget* screen)
    {
        QList<std::pair<QString, bool>> out;
        for (QAbstractButton* button : screen->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(screen) || button->objectName().isEmpty())
                continue;
            const QString name = button->objectName();
            // The names are listed by hand, so a new control that writes must be added here or the
            // check of disabled controls will not cover it.
            static const QStringList kActions { "lifeAskNow", "try", "week", "later", "never", "reword", "stop",
                "scheduleTime", "day0", "day1", "day2", "day3", "day4", "day5", "day6" };
            if (kActions.contains(name))
                out.append({ name, button->isEnabled() });
        }
        return out;
    }
};

TEST_F(LifeTest, ScheduleDaysAndTimeFromTheDocument)
{
    // The cases separate a missing choice from an empty one. No "days", or "days" that is not an
    // array, falls back to Sunday, and a missing or empty time to 19:45, while an empty array
    // means no day was chosen and hides the time and note. In the last case "x", 2.5 and 9 are
    // dropped and 6, 0 comes out in week order as 0, 6; the time "7:5" is shown as written.
    struct Case {
        QJsonObject schedule;
        QList<int> selected;
        QString names; // empty: no days chosen
        QString time;
    } cases[] = {
        { {}, { 6 }, "Sunday", "19:45" },
        { { { "days", "weekends" }, { "time", "" } }, { 6 }, "Sunday", "19:45" },
        { { { "days", QJsonArray {} } }, {}, {}, {} },
        { { { "days", QJsonArray { 6, "x", 0, 2.5, 9 } }, { "time", "7:5" } }, { 0, 6 }, "Monday, Sunday", "7:5" },
    };
    for (const Case& c : cases) {
        // The cases have no names, so the schedule's own JSON marks which one failed.
        const QString label = QString::fromUtf8(QJsonDocument(c.schedule).toJson(QJsonDocument::Compact));
        ScheduleCard card({ .schedule = c.schedule });
        QList<int> selected;
        // Index 0 is Monday and 6 is Sunday, both for the chips and in the document's "days".
        for (int i = 0; i < 7; ++i)
            if (card.chips()[i]->isSelected())
                selected << i;
        EXPECT_EQ(selected, c.selected) << label.toStdString();
        EXPECT_EQ(card.chips()[0]->text(), "MON");
        auto* names = card.findChild<StyledText*>("scheduleDayNames");
        auto* none = card.findChild<StyledText*>("scheduleNone");
        if (c.names.isEmpty()) {
            EXPECT_FALSE(names) << label.toStdString();
            EXPECT_FALSE(card.timeButton()) << label.toStdString();
            EXPECT_FALSE(card.findChild<StyledText*>("scheduleNote")) << label.toStdString();
            // Asserted because the next line dereferences it; a missing text then ends the test
            // and does not crash the run.
            ASSERT_TRUE(none);
            EXPECT_EQ(none->text(), t()->lifeNoSchedule());
        } else {
            ASSERT_TRUE(names) << label.toStdString();
            EXPECT_EQ(names->text(), c.names);
            ASSERT_TRUE(card.timeButton());
            EXPECT_EQ(card.timeButton()->text(), c.time);
            EXPECT_EQ(card.findChild<StyledText*>("scheduleNote")->text(), t()->lifeScheduleNote());
            EXPECT_FALSE(none);
        }
    }
    setTextLanguage(QStringLiteral("ru"));
    EXPECT_EQ(ScheduleCard::dayName(0, "EEEE"), "понедельник");
    EXPECT_EQ(ScheduleCard::dayName(6, "E"), "вс");
    // The language is global to the process, so it goes back to English before the page part and
    // the tests that follow.
    setTextLanguage(QStringLiteral("en"));

    // On the page, a tap on Wednesday of an empty schedule sends that day alone.
    server.on("POST", "/api/life/schedule")
        .reply(Reply::json(documentWith({ { "schedule", QJsonObject { { "days", QJsonArray { 2 } } } } })));
    LifeScreen* screen = page(documentWith({ { "schedule", QJsonObject { { "days", QJsonArray {} } } } }));
    screen->findChild<DayChip*>("day2")->click();
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/life/schedule").size() == 1; }));
    // The whole body is compared, which also shows that a tap on a day does not send the time
    // along.
    EXPECT_EQ(posted("/api/life/schedule").first(), (QJsonObject { { "days", QJsonArray { 2 } } }));
    ASSERT_TRUE(waitUntil([screen] { return !screen->isSending(); }));
    settle();
    // Looked up anew through shown(), since the chip that was clicked may belong to a card that
    // the reply has replaced.
    EXPECT_TRUE(shown<DayChip>(screen, "day2")->isSelected());
}

TEST_F(LifeTest, TimePickerStartsFromTheTextAndSendsTwoDigits)
{
    // The hour comes from the first part between colons and the minutes from the last. "21" has
    // one part that serves as both and gives 21:21, and "1:2:30" gives 1:30. A part that is no
    // number falls back by itself, so "8:xx" keeps the 8 and takes 45; "25:70" is out of range in
    // both parts and gives 19:45.
    struct Start {
        const char* text;
        QTime at;
    } starts[] = {
        { "7:5", QTime(7, 5) },
        { "ab", QTime(19, 45) },
        { "21", QTime(21, 21) },
        { "8:xx", QTime(8, 45) },
        { "1:2:30", QTime(1, 30) },
        { "25:70", QTime(19, 45) },
    };
    for (const Start& s : starts)
        EXPECT_EQ(ScheduleCard::pickerStart(QString::fromLatin1(s.text)), s.at) << s.text;

    server.on("POST", "/api/life/schedule").reply(Reply::json(documentWith()));
    // The first text is confirmed and the second cancelled, so the total of one request at the end
    // covers both outcomes.
    for (const char* time : { "7:5", "ab" }) {
        LifeScreen* screen
            = page(documentWith({ { "schedule", QJsonObject { { "days", QJsonArray { 1 } }, { "time", time } } } }));
        auto* button = screen->findChild<QPushButton*>("scheduleTime");
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), QString::fromLatin1(time));
        button->click();
        auto* picker = dialog<ConfirmDialog>("settingTimePicker");
        ASSERT_TRUE(picker) << time;
        auto* edit = picker->findChild<QTimeEdit*>("time");
        EXPECT_EQ(edit->time(), ScheduleCard::pickerStart(QString::fromLatin1(time))) << time;
        if (QLatin1String(time) == QLatin1String("ab")) {
            picker->cancelButton()->click();
            settle();
            continue;
        }
        picker->confirmButton()->click();
        ASSERT_TRUE(waitUntil([this] { return server.requests("/api/life/schedule").size() == 1; }));
        // The picker was confirmed without a change, yet "7:5" goes out as "07:05": the body is
        // written from the picker's time and not from the text on the button. No "days" are sent
        // with it.
        EXPECT_EQ(posted("/api/life/schedule").first(), (QJsonObject { { "time", "07:05" } }));
        ASSERT_TRUE(waitUntil([screen] { return !screen->isSending(); }));
    }
    EXPECT_EQ(server.requests("/api/life/schedule").size(), 1) << "a cancelled picker sends nothing";
}

TEST_F(LifeTest, BusyDocumentPollsUntilTheReviewIsReady)
{
    // Longer than the fixture's 60 ms, so that the checks after each wait can run before the next
    // read changes the page.
    LifeScreen::setPollInterval(400ms);
    const QJsonObject busy { { "busy", true }, { "suggestions", QJsonArray {} } };
    // Five answers for five reads: busy, busy, refused, busy, ready. The refusal in the middle
    // shows that an error does not end the polling, and the count of 5 further down relies on this
    // list.
    server.on("GET", "/api/life")
        .reply(Reply::json(busy))
        .reply(Reply::json(busy))
        .reply(Reply::json(QJsonObject { { "error", "forbidden" } }, 403))
        .reply(Reply::json(busy))
        .reply(Reply::json(documentWith()));
    LifeScreen* screen = open();
    EXPECT_EQ(sections(screen), QStringList({ "lifeBusy", "lifeSchedule" }))
        << "neither the empty state nor the nothing-new line while busy";
    EXPECT_TRUE(screen->isPollArmed());
    EXPECT_EQ(screen->findChild<StyledText*>("lifeBusyText")->text(), t()->lifeBusy("Dorvo"));

    // The failed read shows its box over the busy document and keeps polling.
    ASSERT_TRUE(waitUntil([screen] { return bool(screen->error()); }));
    settle();
    EXPECT_TRUE(screen->isPollArmed());
    EXPECT_EQ(sections(screen), QStringList({ "lifeError", "lifeBusy", "lifeSchedule" }));

    // A missing "busy" would be an undefined value and not equal to false, so the wait ends only
    // on a document that states it, as documentWith() does.
    ASSERT_TRUE(waitUntil([screen] { return screen->document()->value("busy") == false; }));
    settle();
    EXPECT_FALSE(screen->isPollArmed());
    // A good read also clears the error that the refused one left.
    EXPECT_FALSE(screen->error());
    EXPECT_TRUE(shown<QPushButton>(screen, "lifeAskNow"));
    // Longer than the 400 ms interval, so a poll that was still armed would have fired and shown
    // up in the count.
    QTest::qWait(600);
    EXPECT_EQ(server.requests("/api/life").size(), 5) << "the poll ends with the first document that is not busy";
    // The reads came one interval apart.
    const QList<testsupport::Request> reads = server.requests("/api/life");
    // The bound is 350 and not 400 to leave room for timers that fire a little early and for
    // rounding in the recorded times.
    for (int i = 1; i < reads.size(); ++i)
        EXPECT_GE(reads[i].elapsedMs - reads[i - 1].elapsedMs, 350) << i;

    // However often a document comes, one timer is armed.
    screen->show(QJsonObject { { "busy", true } });
    screen->show(QJsonObject { { "busy", true } });
    int active = 0;
    // Counts single-shot timers of exactly the interval set above, so other timers under the page
    // do not disturb the result. Each match adds one; two documents in a row must still give one.
    for (QTimer* timer : screen->findChildren<QTimer*>())
        active += timer->isActive() && timer->isSingleShot() && timer->interval() == 400;
    EXPECT_EQ(active, 1);

    // Leaving the page stops it.
    server.on("GET", "/api/life").reply(Reply::json(busy));
    // clear() forgets the recorded requests but keeps the scripted answers, so a read made after
    // the page is gone would be both answered and counted.
    server.clear();
    // Destroys the window and the page in it; `screen` must not be used after this line.
    window.reset();
    settle();
    QTest::qWait(600);
    EXPECT_TRUE(server.requests("/api/life").isEmpty());
}

TEST_F(LifeTest, WritesOfflineFailingAndSucceeding)
{
    // Offline: only the toast, nothing sent.
    LifeScreen* screen = page(documentWith());
    // Sets the state of the shared Api object directly, without a failing request. It has to be
    // undone below, because the later writes in this test go through the same object.
    Api::instance()._markOffline(QDateTime::currentDateTime());
    screen->findChild<QPushButton*>("lifeAskNow")->click();
    settle();
    EXPECT_EQ(toastText(), t()->lifeOffline());
    EXPECT_TRUE(server.requests("/api/life/refresh").isEmpty());
    EXPECT_FALSE(screen->isSending());
    Api::instance()._markOnline();
    // Toasts are shown one after another, so this one is sent away to make room for the failure
    // toast that is waited for later.
    currentToast(window.get())->dismiss();

    // A write held: every action control is off until it ends; its failure keeps the document.
    server.on("POST", "/api/life/answer")
        .reply(Reply::hold())
        .reply(Reply::json(documentWith({ { "week_open", false }, { "suggestions", QJsonArray {} } })));
    shown<SuggestionCard>(screen)->findChild<QPushButton*>("try")->click();
    // The request has reached the server and is kept open there, so the page is certain to be in
    // the middle of a write while the controls are examined.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    settle();
    const auto controls = actionControls(screen);
    // The default document can put up to 15 listed controls on the page: the review button, five
    // on the suggestion, one on the trial, the time and seven days. The lower bound keeps the loop
    // below from passing on an empty or nearly empty list.
    EXPECT_GE(controls.size(), 13);
    for (const auto& [name, enabled] : controls)
        EXPECT_FALSE(enabled) << name.toStdString();
    server.release(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    ASSERT_TRUE(waitUntil([screen] { return !screen->isSending(); }));
    // Toasts queue: it shows once the dismissed one has gone, which takes longer on a busy machine.
    EXPECT_TRUE(waitUntil([this] { return toastText() == t()->notSavedError(t()->serverError(500)); }))
        << toastText().toStdString();
    EXPECT_EQ(posted("/api/life/answer").first(), (QJsonObject { { "id", "s1" }, { "action", "try" } }));
    // Compares the full document, so a write that took the suggestion away before the server
    // agreed would be noticed.
    EXPECT_EQ(screen->document(), documentWith());
    for (const auto& [name, enabled] : actionControls(screen))
        EXPECT_TRUE(enabled) << name.toStdString();
    currentToast(window.get())->dismiss();
    settle();

    // The week decision says so once saved.
    shown<SuggestionCard>(screen)->findChild<QPushButton*>("week")->click();
    // The count is 2 because the failed "try" was recorded as well.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/life/answer").size() == 2; }));
    ASSERT_TRUE(waitUntil([screen] { return !screen->isSending(); }));
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->lifeWeekSet(); }));
    EXPECT_EQ(posted("/api/life/answer").last(), (QJsonObject { { "id", "s1" }, { "action", "week" } }));
    settle();
    // The card goes because the reply carries no suggestions; the page takes its new state from
    // the answer to the write.
    EXPECT_FALSE(shown<SuggestionCard>(screen));
    EXPECT_TRUE(shown<EmptyLine>(screen, "lifeNothingNew"));

    // "Not now", "never" and "stop" send their actions for their ids.
    server.on("POST", "/api/life/answer").reply(Reply::json(documentWith()));
    // Starts the count afresh, so that the three bodies compared at the end are exactly those of
    // the loop.
    server.clear();
    // Puts a document with a suggestion back without a read, since the previous reply emptied the
    // list.
    screen->show(documentWith());
    settle();
    for (const char* control : { "later", "never", "stop" }) {
        // "stop" sits on the card of something being tried and the other two on a suggestion. Both
        // are looked up again on each round because a reply can rebuild the cards. The casts give
        // the two branches of the conditional one common type.
        QWidget* card = QLatin1String(control) == QLatin1String("stop")
            ? static_cast<QWidget*>(shown<TryingCard>(screen))
            : static_cast<QWidget*>(shown<SuggestionCard>(screen));
        auto* button = card->findChild<QAbstractButton*>(QString::fromLatin1(control));
        ASSERT_TRUE(button) << control;
        button->click();
        ASSERT_TRUE(waitUntil([screen] { return !screen->isSending(); }));
        settle();
    }
    const QList<QJsonObject> bodies = posted("/api/life/answer");
    // Asserted, since the lines below index the list.
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(bodies[0], (QJsonObject { { "id", "s1" }, { "action", "later" } }));
    EXPECT_EQ(bodies[1], (QJsonObject { { "id", "s1" }, { "action", "never" } }));
    EXPECT_EQ(bodies[2], (QJsonObject { { "id", "t1" }, { "action", "stop" } }));
}

TEST_F(LifeTest, AnAnswerKeepsThePagePut)
{
    QJsonArray many;
    // Six cards make the page taller than its view, without which there would be no scroll
    // position to lose.
    for (int i = 0; i < 6; ++i)
        many.append(suggestion(QStringLiteral("s%1").arg(i)));
    // The reply is this same document, so the rebuilt page has the same height and the scroll
    // values before and after can be compared directly.
    const QJsonObject document = documentWith({ { "suggestions", many } });
    LifeScreen* screen = page(document);
    server.on("POST", "/api/life/answer").reply(Reply::json(document));
    window->activateWindow();
    // Keyboard focus takes effect only in an active window; without this the focus set below might
    // not count and the test would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    const int at = bar->value();

    // A pressed button has the keyboard; the rebuilt page must not scroll to wherever it would go next.
    QList<QPushButton*> later;
    for (QPushButton* button : screen->findChildren<QPushButton*>("later"))
        if (button->isVisibleTo(screen))
            later << button;
    ASSERT_EQ(later.size(), 6);
    // click() does not move the focus as a real press can, so it is set by hand first. The last
    // card is used because it is in view at the bottom of the page.
    later.last()->setFocus(Qt::MouseFocusReason);
    later.last()->click();
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/life/answer").size() == 1; }));
    ASSERT_TRUE(waitUntil([screen] { return !screen->isSending(); }));
    settle();
    EXPECT_EQ(bar->value(), at);
}

TEST_F(LifeTest, RewordSendsOnlyWhatChanged)
{
    // Each text is trimmed and then compared with the text as received, untrimmed. "  Walk  "
    // equals a received "Walk" and sends no edit, while a received " More energy. " differs from
    // its own trimmed form and is sent although nobody touched it. An empty change is a valid
    // edit, but an empty title is refused with a toast and nothing is sent.
    struct Case {
        const char* name;
        QJsonObject received;
        std::optional<QString> what; // none: untouched
        std::optional<QString> change;
        const char* button; // "try", "week", "cancel"
        std::optional<QJsonObject> body; // none: nothing sent
        QString toast = {};
    } cases[] = {
        { "unchanged", {}, {}, {}, "try", QJsonObject { { "id", "s1" }, { "action", "try" } } },
        { "title as received", {}, "  Walk  ", {}, "try", QJsonObject { { "id", "s1" }, { "action", "try" } } },
        { "title trimmed", { { "title", "Take a walk" } }, "  Walk  ", {}, "try",
            QJsonObject { { "id", "s1" }, { "action", "try" }, { "edits", QJsonObject { { "title", "Walk" } } } } },
        { "new title", {}, "  Run  ", {}, "week",
            QJsonObject { { "id", "s1" }, { "action", "week" }, { "edits", QJsonObject { { "title", "Run" } } } },
            t()->lifeWeekSet() },
        { "received blanks", { { "change", " More energy. " } }, {}, {}, "try",
            QJsonObject {
                { "id", "s1" }, { "action", "try" }, { "edits", QJsonObject { { "change", "More energy." } } } } },
        { "cleared change", {}, {}, "", "try",
            QJsonObject { { "id", "s1" }, { "action", "try" }, { "edits", QJsonObject { { "change", "" } } } } },
        { "empty title", {}, "   ", {}, "try", {}, t()->lifeRewordEmpty() },
        { "cancelled", {}, "Other", {}, "cancel", {} },
    };
    server.on("POST", "/api/life/answer").reply(Reply::json(documentWith()));
    for (const Case& c : cases) {
        // Forgets the requests of the case before, so that "exactly one" and first() refer to this
        // case. The scripted answer to the POST stays in force for all of them.
        server.clear();
        LifeScreen* screen = page(documentWith({ { "suggestions", QJsonArray { suggestion("s1", c.received) } } }));
        SuggestionCard* card = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (card = shown<SuggestionCard>(screen)) != nullptr; })) << c.name;
        card->findChild<QToolButton*>("reword")->click();
        auto* reword = dialog<RewordDialog>("rewordDialog");
        ASSERT_TRUE(reword) << c.name;
        EXPECT_TRUE(waitUntil([reword] { return reword->whatField()->hasFocus(); })) << c.name;
        // A case that does not replace the title expects the default, hence "Walk" as the
        // fallback.
        EXPECT_EQ(reword->whatField()->toPlainText(), c.received.value("title").toString("Walk"));
        // An absent value leaves the field alone, which is not the same as an empty one: the
        // "cleared change" case sets "" on purpose.
        if (c.what)
            reword->whatField()->setPlainText(*c.what);
        if (c.change)
            reword->changeField()->setPlainText(*c.change);
        // Searched inside the dialog's panel, because the card behind it has buttons with the same
        // names "try" and "week".
        reword->panel()->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        settle();
        if (c.body) {
            ASSERT_TRUE(waitUntil([this] { return server.requests("/api/life/answer").size() == 1; })) << c.name;
            EXPECT_EQ(posted("/api/life/answer").first(), *c.body) << c.name;
            ASSERT_TRUE(waitUntil([screen] { return !screen->isSending(); }));
        } else {
            // Gives a request sent by mistake time to arrive before the list is checked for being
            // empty.
            QTest::qWait(50);
            EXPECT_TRUE(server.requests("/api/life/answer").isEmpty()) << c.name;
        }
        // Checked for every case: those without a `toast` expect an empty text, so an unexpected
        // message fails them too.
        EXPECT_EQ(toastText(), c.toast) << c.name;
        if (Toast* shown = currentToast(window.get()))
            shown->dismiss();
        // Each case starts from a new window, so a dialog or page left over from this one cannot
        // be found by the next lookup.
        window.reset();
        settle();
    }
}

TEST_F(LifeTest, RewordFieldsKeepTheirLimits)
{
    // Lengths count what a reader sees as one character. The thumb with its skin tone is two code
    // points in four UTF-16 units but counts as one, so the string has 3, and a prefix of 3 keeps
    // the emoji whole.
    EXPECT_EQ(visibleLength(QStringLiteral("a👍🏽é")), 3);
    EXPECT_EQ(visiblePrefix(QStringLiteral("ab👍🏽cd"), 3), QStringLiteral("ab👍🏽"));
    // The dialog needs a window to lie over; a plain widget is enough, as no page takes part.
    mount(new QWidget);
    RewordDialog reword(window.get(), suggestion("s1"), false);
    EXPECT_EQ(reword.whatField()->limit(), 200);
    EXPECT_EQ(reword.changeField()->limit(), 600);
    // The limit applies to text set by code as well as typed: 250 letters are cut to 200. For
    // plain letters size() equals the visible length, so it can be used here.
    reword.whatField()->setPlainText(QString(250, u'x'));
    EXPECT_EQ(reword.whatField()->toPlainText().size(), 200);
    reword.changeField()->setPlainText(QString(700, u'y'));
    EXPECT_EQ(reword.changeField()->toPlainText().size(), 600);
    EXPECT_FALSE(reword.whatField()->inputMethodHints() & Qt::ImhNoAutoUppercase);
    EXPECT_FALSE(reword.panel()->findChild<QPushButton*>("week")) << "no week decision offered when it is closed";
    EXPECT_TRUE(reword.panel()->findChild<QPushButton*>("try"));
}

TEST_F(LifeTest, CardsShowOnlyTheirFilledParts)
{
    LifeScreen* screen = page(documentWith({ { "week_open", false },
        { "suggestions",
            QJsonArray {
                suggestion("bare", { { "sphere", "unknown" }, { "noticed", "" }, { "idea", "" }, { "change", "" } }),
                suggestion("full") } } }));
    const QList<SuggestionCard*> cards = screen->findChildren<SuggestionCard*>();
    // An exact count also shows that no replaced card is still waiting for deletion, which the
    // plain findChildren above would have returned.
    ASSERT_EQ(cards.size(), 2);
    for (SuggestionCard* card : cards)
        EXPECT_FALSE(card->findChild<QPushButton*>("week")) << "no week decision while it is closed";
    SuggestionCard* bare = cards[0];
    EXPECT_EQ(bare->findChild<SphereChip*>()->label()->text(), t()->themeCatOther());
    EXPECT_EQ(bare->findChild<StyledText*>("suggestionTitle")->text(), "Walk");
    // findChild finds hidden widgets too, so this proves that the parts for empty texts are not
    // created at all. The full card is checked beside it to show that the names are right.
    for (const char* part : { "noticedPart", "ideaPart", "changePart" }) {
        EXPECT_FALSE(bare->findChild<QWidget*>(part)) << part;
        EXPECT_TRUE(cards[1]->findChild<QWidget*>(part)) << part;
    }
    for (const char* button : { "try", "later" })
        EXPECT_TRUE(bare->findChild<QPushButton*>(button)) << button;
    EXPECT_TRUE(bare->findChild<TextLink*>("never"));
    EXPECT_EQ(cards[1]->findChild<SphereChip*>()->label()->text(), Cat::sphere(u"health").name());

    auto* trial = screen->findChild<TryingCard*>();
    EXPECT_EQ(trial->findChild<StyledText*>("tryingWeek")->text(), "· " + t()->lifeStatusWeek());
    EXPECT_EQ(trial->findChild<StyledText*>("tryingNote")->text(), t()->lifeHowItGoes("Going well"));

    // A document with nothing to suggest and nothing seen asks for a review.
    screen->show(documentWith({ { "summary", "" }, { "suggestions", "none" }, { "trying", QJsonArray { 1, "x" } },
        { "history", QJsonValue() } }));
    settle();
    // The values of the wrong type, namely a string for the suggestions, a number and a text among
    // the trials and a null history, all count as nothing there. With the summary blank as well,
    // the empty state appears.
    EXPECT_EQ(sections(screen), QStringList({ "lifeAskNow", "lifeEmpty", "lifeSchedule" }));
    EXPECT_EQ(screen->findChild<EmptyState*>("lifeEmpty")->bodyText()->text(), t()->lifeEmptyButton("Dorvo"));
}

TEST_F(LifeTest, InsightsNewestFirstWithoutResolvedOnes)
{
    // Of the five entries "b" is dropped as resolved and the text is dropped because it is no
    // object. The other dates are in year-month-day form, so comparing them as text gives their
    // order in time: 2024-03-04 comes before 2024-03-01 when the newest is first.
    const QJsonObject reply { { "insights",
        QJsonArray {
            QJsonObject { { "id", "a" }, { "date", "2024-03-01" }, { "title", "A" } },
            QJsonObject { { "id", "b" }, { "date", "2024-03-05" }, { "status", "resolved" }, { "title", "B" } },
            QJsonObject { { "id", "c" }, { "title", "C" } },
            QJsonObject { { "id", "d" }, { "date", "2024-03-04" }, { "status", "new" }, { "title", "D" } },
            "not a map",
        } } };
    QStringList ids;
    for (const QJsonObject& insight : LifeScreen::shownInsights(reply))
        ids << insight.value("id").toString();
    // A missing date reads "null", which sorts after every digit.
    EXPECT_EQ(ids, QStringList({ "c", "d", "a" }));

    // The first answer serves the read made on opening, the second the explicit loadInsights()
    // further down.
    server.on("GET", "/api/insights")
        .reply(Reply::json(reply))
        .reply(Reply::json(QJsonObject { { "error", "forbidden" } }, 403));
    server.on("GET", "/api/life").reply(Reply::json(documentWith()));
    LifeScreen* screen = open();
    // Insights come from their own request, so open() may return before they have arrived.
    ASSERT_TRUE(waitUntil([screen] { return screen->insights().size() == 3; }));
    settle();
    QStringList titles;
    for (InsightCard* card : screen->findChildren<InsightCard*>())
        titles << card->titleText()->text();
    EXPECT_EQ(titles, QStringList({ "C", "D", "A" }));
    EXPECT_FALSE(screen->findChild<InsightCard*>()->isShort());
    EXPECT_EQ(
        screen->findChild<QWidget*>("lifeInsights")->findChild<SectionTitle*>()->titleText()->text(), "DORVO NOTICED");

    // A failed read changes nothing and says nothing.
    await(screen->loadInsights());
    settle();
    EXPECT_EQ(screen->insights().size(), 3);
    EXPECT_EQ(screen->findChildren<InsightCard*>().size(), 3);
    EXPECT_EQ(toastText(), QString());
}

TEST_F(LifeTest, HistoryStatusTexts)
{
    // The day is taken after converting the offset: 23:30 at +03:00 is 20:30 UTC and stays on 5
    // March, while 23:30 at -03:00 is 02:30 UTC on the 6th. A date that cannot be read, or is a
    // number, is left out together with its dot. "stopped" and a missing status both read "Tried".
    struct Case {
        QJsonObject entry;
        QString text;
    } cases[] = {
        { { { "status", "later" }, { "at", "2024-03-05T10:00:00Z" } }, "Not now · 5 Mar" },
        { { { "status", "never" }, { "at", "2024-03-05T23:30:00+03:00" } }, "Don't suggest · 5 Mar" },
        { { { "status", "tried" }, { "at", "2024-03-05T23:30:00-03:00" } }, "Tried · 6 Mar" },
        { { { "status", "stopped" }, { "at", "2024-03-05 08:00" } }, "Tried · 5 Mar" },
        { { { "at", "yesterday" } }, "Tried" },
        { { { "status", "later" }, { "at", 20240305 } }, "Not now" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryRow::statusText(c.entry), c.text) << c.text.toStdString();
    setTextLanguage(QStringLiteral("ru"));
    EXPECT_EQ(HistoryRow::statusText(cases[0].entry), QString::fromUtf8("Не сейчас · 5 мар."));
    setTextLanguage(QStringLiteral("en"));
}

TEST_F(LifeTest, ClosedMidReadWithThePollArmed)
{
    // The first answer arms the poll; the second is held so that a read can be under way when the
    // page closes.
    server.on("GET", "/api/life").reply(Reply::json(QJsonObject { { "busy", true } })).reply(Reply::hold());
    LifeScreen::setPollInterval(1000ms);
    LifeScreen* screen = open();
    ASSERT_TRUE(screen->isPollArmed());
    // Starts a read at once, apart from the timer, so that a running read and an armed poll exist
    // together.
    Api::instance().retry();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    ASSERT_TRUE(screen->isPollArmed());
    window.reset();
    settle();
    // The late answer says busy, which on a living page would call for another poll, so it tests
    // both the reply and the timer after the page has gone.
    server.release(Reply::json(QJsonObject { { "busy", true } }));
    ASSERT_TRUE(waitUntil([this] { return server.held() == 0; }));
    // Longer than the 1000 ms interval, so a surviving timer would have made a third request. The
    // two expected ones are the opening read and the retry.
    QTest::qWait(1200);
    settle();
    EXPECT_EQ(server.requests("/api/life").size(), 2) << "nothing is read after the page has gone";
}

TEST_F(LifeTest, TabAndTexts)
{
    // The page is made without a parent, so the unique_ptr is its only owner.
    std::unique_ptr<QWidget> tab(ShellPages().page(Tabs::life, nullptr));
    EXPECT_TRUE(qobject_cast<LifeScreen*>(tab.get()));
    tab.reset();
    settle();
}

} // namespace

// The progress page: its load with the seen-levels file, the sections, taking back a milestone, a
// sphere's sheet and the milestone rows.
#include "base/async.h"
#include "features/celebrate/celebration_card.h"
#include "features/celebrate/celebrations.h"
#include "features/progress/chapter.h"
#include "features/progress/level_views.h"
#include "features/progress/milestone_line.h"
#include "features/progress/rays.h"
#include "features/progress/story_library.h"
#include "l10n/l10n.h"
#include "screens/progress.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QVariantAnimation>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cmath>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Switches the texts to English for one scope. `before` is initialised ahead of the constructor's
// body, so it holds the old language, and the destructor puts that back even when an ASSERT leaves
// the test early. Declare it before any widget whose text is compared.
struct English {
    QString before = textLanguage();
    English() { setTextLanguage(QStringLiteral("en")); }
    ~English() { setTextLanguage(before); }
};

// Builds a server document. An `enabled` in `more` wins over the default true, while `hero` and
// `spheres` are inserted last and replace whatever `more` had under those names.
QJsonObject doc(qint64 hero, QJsonArray spheres, QJsonObject more = {})
{
    more.insert("enabled", more.contains("enabled") ? more.value("enabled") : QJsonValue(true));
    more.insert("hero", QJsonObject { { "level", hero } });
    more.insert("spheres", spheres);
    return more;
}

// `level` is a QJsonValue rather than an integer so that a test can pass a fraction or a string
// and see how the page takes it.
QJsonObject sphere(const char* id, QJsonValue level)
{
    return { { "id", id }, { "level", level } };
}

// The content of a document, parented to one widget so it is freed with it.
struct Content {
    QWidget root;
    // In the order the page would stack them. The pointers don't own: `root` frees the widgets.
    QList<QWidget*> sections;
    explicit Content(const QJsonObject& document, ProgressView view = {})
    {
        sections = ProgressScreen::content(document, view);
        for (QWidget* w : sections)
            w->setParent(&root);
    }
    QStringList names() const
    {
        QStringList out;
        for (QWidget* w : sections)
            out.append(w->objectName());
        return out;
    }
};

TEST(ProgressPage, Levels)
{
    // Four entries make three sphere ids. The second money entry changes the value from 2 to 4 but
    // keeps the place of the first, and the entry without an id is filed under the empty string
    // instead of being dropped.
    const LevelMap levels = ProgressScreen::levels(doc(3,
        { sphere("money", 2), QJsonObject { { "id", "sleep" } }, sphere("money", 4.9),
            QJsonObject { { "level", 2 } } }));
    EXPECT_EQ(levels.ids(), (QStringList { "hero", "money", "sleep", "" }));
    EXPECT_EQ(levels.value("hero"), 3);
    EXPECT_EQ(levels.value("money"), 4) << "a later entry overwrites, truncated";
    EXPECT_EQ(levels.value("sleep"), 1) << "a missing level is 1";
    // An empty document still yields the hero, at level 1. A missing level and a level of the
    // wrong type are different cases: the first falls back to 1, the second throws.
    EXPECT_EQ(ProgressScreen::levels({}).value("hero"), 1);
    EXPECT_THROW(ProgressScreen::levels(doc(1, { sphere("money", "2") })), std::invalid_argument);
    EXPECT_THROW(ProgressScreen::levels({ { "hero", QJsonObject { { "level", "5" } } } }), std::invalid_argument);
}

TEST(ProgressPage, Sections)
{
    English english;
    // The month is a fixed "0" plus one digit, so this gives proper months only up to nine; the
    // cases below ask for two at most.
    const auto history = [](int months) {
        QJsonArray out;
        for (int i = 0; i < months; ++i)
            out.append(QJsonObject { { "month", QStringLiteral("2024-0%1").arg(i + 1) }, { "hero", i + 1 } });
        return out;
    };
    // Each case adds one thing to the same bare document, so a difference in the section names
    // comes from that addition. The path needs two history entries that are objects: `1` and `{}`
    // make an array of two but only one such entry, so no path is shown. An `xp` object without
    // members brings no card either.
    const struct {
        const char* name;
        QJsonObject more;
        QStringList sections;
    } cases[] = {
        { "bare", {}, { "heroCard", "chapterSection", "storyRow" } },
        { "one month", { { "history", history(1) } }, { "heroCard", "chapterSection", "storyRow" } },
        { "two months", { { "history", history(2) } }, { "heroCard", "chapterSection", "storyRow", "pathSection" } },
        { "non-objects do not count", { { "history", QJsonArray { 1, QJsonObject {} } } },
            { "heroCard", "chapterSection", "storyRow" } },
        { "empty xp", { { "xp", QJsonObject {} } }, { "heroCard", "chapterSection", "storyRow" } },
        { "xp", { { "xp", QJsonObject { { "total", 1 } } } }, { "heroCard", "xpCard", "chapterSection", "storyRow" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Content(doc(2, {}, c.more)).names(), c.sections) << c.name;

    // The banner depends on the view, not on the document: `levelUp` names the ids that rose and
    // `current` gives the number printed beside each, here 2 for the hero.
    ProgressView view;
    view.levelUp = { "hero" };
    view.current.set("hero", 2);
    const Content banner(doc(2, {}), view);
    EXPECT_EQ(banner.names(), (QStringList { "heroCard", "levelUp", "chapterSection", "storyRow" }));
    EXPECT_EQ(banner.root.findChild<LevelUp*>()->textView()->text(), QStringLiteral("New level: overall — 2"));
}

TEST(ProgressPage, SphereSheet)
{
    English english;
    // One entry for each way to belong to a sphere or miss it. A and E name money as their own
    // sphere, and C reaches it through its `spheres` array. B is health's alone, D has a string
    // where an array is needed, and the bare string is no object, so those three are left out.
    const QJsonArray story {
        QJsonObject { { "kind", "goal" }, { "title", "A" }, { "sphere", "money" } },
        QJsonObject { { "kind", "step" }, { "title", "B" }, { "sphere", "health" } },
        QJsonObject {
            { "kind", "moment" }, { "title", "C" }, { "sphere", "health" }, { "spheres", QJsonArray { "money" } } },
        QJsonObject { { "kind", "odd" }, { "title", "D" }, { "spheres", "money" } },
        "not a milestone",
        QJsonObject { { "title", "E" }, { "sphere", "money" }, { "bonus", 2 }, { "xp", 9 }, { "key", "k" } },
    };
    std::unique_ptr<QWidget> money(ProgressScreen::sphereSheetContent("money", { { "level", 3 } }, story));
    QStringList texts;
    // The rows in a sheet are plain ones. E carries a bonus, experience and a key, yet its row
    // shows neither marks nor points and can't be held to remove the milestone.
    for (MilestoneLine* line : money->findChildren<MilestoneLine*>()) {
        texts.append(line->textView()->text());
        EXPECT_FALSE(line->marksView());
        EXPECT_FALSE(line->xpView());
        EXPECT_FALSE(line->hasLongPress());
    }
    EXPECT_EQ(texts, (QStringList { "Goal reached: A", "C", "E" }));
    EXPECT_EQ(money->findChild<StyledText*>("sphereName")->text(), Cat::sphere(u"money").name());
    EXPECT_EQ(money->findChild<StyledText*>("sphereLevel")->text(), QStringLiteral("level 3"));
    EXPECT_EQ(money->findChild<StyledText*>("sphereGrows")->text(), t()->progressSphereGrows());
    EXPECT_FALSE(money->findChild<StyledText*>("sphereEmpty"));

    // An empty sphere object falls back to level 1. No entry in the story names faith, so the
    // sheet shows the empty text in place of rows, and its text on how the sphere grows is its
    // own.
    std::unique_ptr<QWidget> faith(ProgressScreen::sphereSheetContent("faith", {}, story));
    EXPECT_EQ(faith->findChild<StyledText*>("sphereLevel")->text(), QStringLiteral("level 1"));
    EXPECT_EQ(faith->findChild<StyledText*>("sphereGrows")->text(), t()->progressFaithGrows());
    EXPECT_EQ(faith->findChild<StyledText*>("sphereEmpty")->text(), t()->progressSphereEmpty());
    EXPECT_TRUE(faith->findChildren<MilestoneLine*>().isEmpty());

    // Every milestone of a long story, without limit.
    QJsonArray many;
    // The rows are counted straight after the call, with no event loop run, so a story of 40 has
    // to be complete at once. A story of thousands, in a later test, is filled in slices.
    for (int i = 0; i < 40; ++i)
        many.append(QJsonObject { { "title", QString::number(i) }, { "sphere", "money" } });
    std::unique_ptr<QWidget> all(ProgressScreen::sphereSheetContent("money", {}, many));
    EXPECT_EQ(all->findChildren<MilestoneLine*>().size(), 40);
}

TEST(ProgressPage, StoryTextAndLine)
{
    English english;
    // A kind the app doesn't know, and an empty one, both fall back to the bare title and the icon
    // 0xe65f, so a new kind from the server still gives a readable row. A moment also shows the
    // bare title but has an icon of its own.
    const struct {
        const char* kind;
        const char* text;
        char16_t icon;
    } kinds[] = {
        { "goal", "Goal reached: T", 0xe153 },
        { "achievement", "Achievement “T”", 0xea23 },
        { "week", "Lived a week with a change: T", 0xe614 },
        { "chapter", "Chapter “T” closed", 0xea19 },
        { "step", "Step: T", 0xe5ca },
        { "quest", "Quest: T", 0xe87a },
        { "focus", "A week of steady work: T", 0xe3b4 },
        { "moment", "T", 0xe430 },
        { "something new", "T", 0xe65f },
        { "", "T", 0xe65f },
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(storyText({ { "kind", k.kind }, { "title", "T" } }), QString::fromUtf8(k.text)) << k.kind;
        EXPECT_EQ(kindIcon(QString::fromUtf8(k.kind)).codepoint, k.icon) << k.kind;
    }

    // The second line exists only when there are marks: a reason without them is not shown. Points
    // of 0 count like absent points, so no "+0" appears.
    const struct {
        const char* name;
        std::optional<QString> marks;
        QString why;
        std::optional<qint64> xp;
        QString second;
        QString plus;
    } lines[] = {
        { "marks and why", QStringLiteral("notable milestone"), QStringLiteral("because"), 12,
            QStringLiteral("notable milestone · because"), QStringLiteral("+12") },
        { "marks alone", QStringLiteral("notable milestone"), {}, 0, QStringLiteral("notable milestone"), {} },
        { "why without marks", std::nullopt, QStringLiteral("because"), std::nullopt, {}, {} },
    };
    for (const auto& c : lines) {
        MilestoneLine line({ .text = QStringLiteral("x"), .marks = c.marks, .why = c.why, .xp = c.xp });
        // A view that wasn't created is read as an empty string, which lets one comparison cover
        // both the text and its absence.
        EXPECT_EQ(line.marksView() ? line.marksView()->text() : QString(), c.second) << c.name;
        EXPECT_EQ(line.xpView() ? line.xpView()->text() : QString(), c.plus) << c.name;
    }

    // Dates: a date, a date-time, nothing that parses.
    EXPECT_EQ(lineDate(QStringLiteral("2024-03-05")), QStringLiteral("05.03"));
    // The expected day is the one written in the text. Half an hour before midnight UTC, a
    // conversion to a zone one hour ahead would give 21.11 instead.
    EXPECT_EQ(lineDate(QStringLiteral("2024-11-20T23:30:00Z")), QStringLiteral("20.11"));
    EXPECT_EQ(lineDate(QStringLiteral("yesterday")), QString());
    EXPECT_EQ(lineDate(QJsonValue()), QString());

    // A row with an action answers a held press or a right click; a plain row takes neither.
    int pressed = 0;
    // The right click counts at once, giving 1. The left press is sent without a release, so the
    // count reaches 2 only when the hold has lasted long enough, which is why that step waits.
    MilestoneLine held({ .text = QStringLiteral("x"), .onLongPress = [&] { ++pressed; } });
    QTest::mouseClick(&held, Qt::RightButton);
    EXPECT_EQ(pressed, 1);
    QTest::mousePress(&held, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return pressed == 2; }, 3000));
    QTest::mouseRelease(&held, Qt::LeftButton);
    QTest::mouseClick(&held, Qt::LeftButton);
    // Runs the event loop for a moment, so that an action queued by the release or the tap would
    // be counted before the check.
    QTest::qWait(10);
    EXPECT_EQ(pressed, 2) << "a tap does nothing";
    MilestoneLine plain({ .text = QStringLiteral("x") });
    EXPECT_FALSE(plain.hasLongPress());
}

// Shared ground for the tests that load a whole page from the fake server. Reduced motion and the
// toast time scale are static settings that outlive a test, so TearDown has to undo both. The
// helpers below write and read the file of seen levels and build the documents most tests start
// from.
class ProgressScreenTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        AppMotion::setReducedOverride(true);
        // A toast stays until the test takes it away: one that left by itself on a slow run would
        // be gone before the test reads it.
        Toast::setTimeScale(1000);
    }
    void TearDown() override
    {
        // The file is written in the background. A write still pending here could land after this
        // test and give the next one a file it doesn't expect, so it has to finish before the base
        // class tears down.
        Seen::waitForWrites();
        AppMotion::setReducedOverride(std::nullopt);
        Toast::setTimeScale(1);
        SignedInTest::TearDown();
    }

    // The file closes when `f` goes out of scope, so the bytes are on hand for a page made right
    // after the call. A failed ASSERT leaves only this helper, not the test that called it.
    static void writeSeen(const QByteArray& bytes)
    {
        QFile f(Seen::file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Waits for pending writes first, or it could read the file as it was before. A file that
    // can't be opened and one that doesn't parse both come back as an empty object.
    static QJsonObject seenFile()
    {
        Seen::waitForWrites();
        QFile f(Seen::file());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // True after a failure too, so a broken load ends the wait at once instead of running into its
    // timeout. It stays true once a document is shown, so a later reload has to be awaited or
    // watched in another way.
    static bool loaded(ProgressScreen& screen) { return screen.document() || screen.error(); }

    // Three levels: the hero at 5, money at 2, health at 1. Nothing to celebrate: the page plays its
    // celebrations itself, and a card that opened over the window would take the tests' clicks.
    static QJsonObject grown() { return doc(5, { sphere("money", 2), sphere("health", 1) }); }
    static QJsonObject celebrating()
    {
        QJsonObject d = grown();
        d.insert("celebrations", QJsonArray { QJsonObject { { "kind", "level" } } });
        return d;
    }
};

// Follows the seen file through three loads. Without a file nothing counts as risen and the rays
// grow from the hub; with an older file the risen levels get a banner; on the next load the file
// already holds the current levels and the banner goes.
TEST_F(ProgressScreenTest, FirstVisitThenWhatRose)
{
    English english;
    server.on("GET", "/api/progress").reply(Reply::json(celebrating()));
    {
        ProgressScreen screen;
        // The page starts loading by itself. The spy is attached before the event loop runs again,
        // so it can't miss the signal.
        QSignalSpy celebrations(&screen, &ProgressScreen::celebrationsDue);
        ASSERT_TRUE(waitUntil([&] { return loaded(screen); }));
        EXPECT_TRUE(screen.levelUpIds().isEmpty()) << "no file: no banner";
        EXPECT_FALSE(screen.findChild<LevelUp*>());
        RaysView* rays = screen.findChild<RaysView*>();
        ASSERT_TRUE(rays);
        // Ray 3 is money's. With no seen levels its starting point lies exactly at the hub's
        // radius, which means it grows from nothing and not from an earlier level.
        const RaysGeometry geo(360);
        const SphereMap none;
        EXPECT_TRUE(screen.seen().isEmpty());
        EXPECT_NEAR(geo.ray(3, none, screen.seen(), 0, 0).distance, geo.hubRadius(), 1e-9) << "from the hub";
        ASSERT_TRUE(screen.animation());
        EXPECT_EQ(celebrations.size(), 1);
        EXPECT_EQ(celebrations[0][0].toJsonArray(), celebrating().value("celebrations").toArray());
        // The page plays them itself, over its window; thanked away, nothing waits on it.
        CelebrationDialog* card = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (card = screen.findChild<CelebrationDialog*>()) != nullptr; }));
        card->card()->thanksButton()->click();
        // Whether a celebration is playing is asked of a static function, not of this page, so it
        // has to be over before the next page is made.
        ASSERT_TRUE(waitUntil([] { return !Celebrations::busy(); }));
    }
    EXPECT_EQ(seenFile(), (QJsonObject { { "hero", 5 }, { "money", 2 }, { "health", 1 } }));
    const QFileDevice::Permissions mode = QFileInfo(Seen::file()).permissions();
    EXPECT_TRUE(mode.testFlag(QFileDevice::ReadOwner));
    // Qt keeps the group's permissions in the mask 0x0070 and those of others in 0x0007, so 0x0077
    // picks out both.
    EXPECT_EQ(int(mode & 0x0077), 0) << "nothing for the group and others";

    // Only the hero is in the file. It rose from 4 to 5, and money counts as risen at 2 though the
    // file doesn't know it, while health at 1 doesn't: an id missing from the file is treated like
    // level 1.
    writeSeen(R"({"hero": 4})");
    ProgressScreen screen;
    ASSERT_TRUE(waitUntil([&] { return loaded(screen); }));
    EXPECT_EQ(screen.levelUpIds(), (QStringList { "hero", "money" })) << "health at 1 did not rise";
    LevelUp* banner = screen.findChild<LevelUp*>();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->textView()->text(),
        QStringLiteral("New level: overall — 5, ") + Cat::sphere(u"money").name() + QStringLiteral(" — 2"));
    // `seen` keeps what the file held before this load, even though the load also rewrites it. The
    // rays need the old levels to grow from.
    EXPECT_EQ(screen.seen().value("hero"), 4);

    await(screen.load());
    EXPECT_TRUE(screen.levelUpIds().isEmpty()) << "the file was rewritten by the first load";
    // Replaced sections are deleted later, not at once. Until those deletions are delivered,
    // findChild would still find the old banner.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen.findChild<LevelUp*>());
}

TEST_F(ProgressScreenTest, AnUnreadableSeenFileCountsAsNone)
{
    server.on("GET", "/api/progress").reply(Reply::json(grown()));
    // An array, broken JSON, a string for a level and a null for a level. In the last, one bad
    // value voids the whole file: the good hero level of 4 isn't used either.
    for (const char* bytes : { "[1, 2]", "{not json", R"({"hero": "4"})", R"({"hero": 4, "money": null})" }) {
        writeSeen(bytes);
        ProgressScreen screen;
        ASSERT_TRUE(waitUntil([&] { return loaded(screen); })) << bytes;
        EXPECT_TRUE(screen.levelUpIds().isEmpty()) << bytes;
        EXPECT_TRUE(screen.seen().isEmpty()) << bytes;
        // The load replaces the bad file with the current levels. That write must be done before
        // the next pass puts its own bytes there, or it could overwrite them.
        Seen::waitForWrites();
    }
    // A fraction is cut off, not rounded, so 4.7 becomes 4. Unknown ids and negative levels are
    // kept as they are.
    EXPECT_EQ(Seen::decode(R"({"hero": 4.7, "x": -2})")->toJson(), (QJsonObject { { "hero", 4 }, { "x", -2 } }));
}

TEST_F(ProgressScreenTest, SwitchedOffShowsOnlyTheNotice)
{
    English english;
    // Three ways to be off: `enabled` is false, is missing, or is the string "true". Only a real
    // boolean true switches the section on.
    for (const QJsonObject& off : { doc(5, {}, { { "enabled", false } }), QJsonObject { { "hero", QJsonObject {} } },
             doc(5, {}, { { "enabled", "true" } }) }) {
        server.on("GET", "/api/progress").reply(Reply::json(off));
        ProgressScreen screen;
        QSignalSpy celebrations(&screen, &ProgressScreen::celebrationsDue);
        ASSERT_TRUE(waitUntil([&] { return loaded(screen); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* notice = screen.findChild<EmptyState*>("progressOff");
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->titleText()->text(), QStringLiteral("This section is off"));
        EXPECT_FALSE(screen.findChild<HeroCard*>());
        EXPECT_FALSE(screen.animation()) << "no animation";
        EXPECT_TRUE(celebrations.isEmpty());
        // Checking at once could miss a write still on its way, so any such write is given time to
        // finish first.
        Seen::waitForWrites();
        EXPECT_FALSE(QFile::exists(Seen::file())) << "no write";
    }
}

// A bad reply after a good one: the error box appears beside the last good page instead of
// replacing it, and both ways back, the button and the API's own signal, ask the server again.
TEST_F(ProgressScreenTest, ALevelThatIsNotANumberFailsTheLoad)
{
    English english;
    server.on("GET", "/api/progress").reply(Reply::json(grown()));
    ProgressScreen screen;
    ASSERT_TRUE(waitUntil([&] { return loaded(screen); }));
    server.on("GET", "/api/progress").reply(Reply::json(doc(5, { sphere("money", "3") })));
    // The wrong type makes the reading of the levels throw, but the load catches that and keeps it
    // as the page's error, so awaiting it here is fine.
    await(screen.load());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.error());
    EXPECT_TRUE(screen.findChild<ErrorBox*>());
    EXPECT_EQ(*screen.document(), grown()) << "the shown document stays";
    EXPECT_TRUE(screen.findChild<HeroCard*>());
    // Retrying after the server mends it clears the box.
    server.on("GET", "/api/progress").reply(Reply::json(grown()));
    screen.findChild<ErrorBox*>()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen.error(); }));
    // A retry of the API after an outage reloads the page.
    const qsizetype reads = server.requests("/api/progress").size();
    Q_EMIT Api::instance().retriesChanged(1);
    EXPECT_TRUE(waitUntil([&] { return server.requests("/api/progress").size() == reads + 1; }));
}

// Takes one milestone through each outcome of `reject`: cancelled, confirmed, refused by the
// server, and without a key. The steps build on each other, since the failure is checked against
// the document the confirmed step left behind.
TEST_F(ProgressScreenTest, Reject)
{
    English english;
    const QJsonObject milestone { { "kind", "goal" }, { "title", "Run" }, { "key", "m-1" } };
    QJsonObject first = grown();
    first.insert("story", QJsonArray { milestone });
    server.on("GET", "/api/progress").reply(Reply::json(first));
    writeSeen(R"({"hero": 4})");
    ProgressScreen screen;
    screen.resize(600, 800);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    ASSERT_TRUE(waitUntil([&] { return loaded(screen); }));
    ASSERT_EQ(screen.levelUpIds(), (QStringList { "hero", "money" }));
    Seen::waitForWrites();

    // Finds the open question, checks its wording and presses one of its buttons. The dialog is
    // created while the task runs, so it's polled for rather than looked up once.
    const auto answer = [&](bool yes) {
        ConfirmDialog* dialog = nullptr;
        // The one still asking: an answered dialog may linger while it closes.
        EXPECT_TRUE(waitUntil([&] {
            for (ConfirmDialog* d : screen.window()->findChildren<ConfirmDialog*>())
                if (!d->isFinished())
                    dialog = d;
            return dialog != nullptr;
        }));
        if (!dialog)
            return;
        EXPECT_EQ(dialog->messageText()->text(),
            QStringLiteral("Remove «Goal reached: Run»? Its experience goes, and Dorvo won't count anything like it."));
        EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Doesn't count"));
        (yes ? dialog->confirmButton() : dialog->cancelButton())->click();
    };
    const auto toastText = [&] {
        Toast* toast = currentToast(screen.window());
        return toast ? toast->textView()->text() : QString();
    };

    // Cancelled: nothing is sent.
    {
        // The task is started first, answered and only then awaited. Awaiting it straight away
        // would leave it hanging on a question nobody answers.
        auto task = screen.reject(milestone);
        answer(false);
        await(std::move(task));
        EXPECT_TRUE(server.requests("/api/progress/reject").isEmpty());
    }
    // Confirmed: the reply replaces the page and the seen file; the banner stays.
    const QJsonObject after = doc(4, { sphere("money", 2) }, { { "story", QJsonArray {} } });
    // The replies are used in order: the first confirmed removal gets the new document, the second
    // gets the 500.
    server.on("POST", "/api/progress/reject").reply(Reply::json(after)).reply(Reply::status(500));
    {
        auto task = screen.reject(milestone);
        answer(true);
        await(std::move(task));
        ASSERT_EQ(server.requests("/api/progress/reject").size(), 1);
        EXPECT_EQ(server.requests("/api/progress/reject")[0].json(), (QJsonObject { { "key", "m-1" } }));
        EXPECT_EQ(*screen.document(), after);
        EXPECT_EQ(seenFile(), (QJsonObject { { "hero", 4 }, { "money", 2 } }));
        EXPECT_EQ(toastText(), QStringLiteral("Removed"));
        if (Toast* removed = currentToast(screen.window()))
            removed->dismiss(); // the next toast waits for it
        // The hero is back at 4, the level the file held before the visit, yet the banner still
        // names it: what rose is settled by the load and not worked out again after a removal.
        EXPECT_EQ(screen.levelUpIds(), (QStringList { "hero", "money" }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(screen.findChild<LevelUp*>());
    }
    // A failure leaves the document as it was.
    {
        auto task = screen.reject(milestone);
        answer(true);
        await(std::move(task));
        EXPECT_EQ(*screen.document(), after);
        EXPECT_TRUE(waitUntil([&] { return toastText().startsWith(QStringLiteral("Not saved: ")); }));
        EXPECT_GT(toastText().size(), QStringLiteral("Not saved: ").size()) << "with the error's text";
    }
    // A milestone without a key is never sent.
    await(screen.reject({ { "title", "x" } }));
    EXPECT_EQ(server.requests("/api/progress/reject").size(), 2);
}

// Closes the page at its two waits on the server and lets the reply arrive afterwards. The reply
// then has no page to go to, so it must neither touch the destroyed widget nor write the seen
// file.
TEST_F(ProgressScreenTest, ClosedWhileLoadingOrRejecting)
{
    server.on("GET", "/api/progress").reply(Reply::hold());
    auto screen = std::make_unique<ProgressScreen>();
    // One held request means the server has it, so the page is closed in the middle of the load
    // and not before it began.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    screen.reset();
    server.release(Reply::json(grown()));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    QCoreApplication::processEvents();
    Seen::waitForWrites();
    EXPECT_FALSE(QFile::exists(Seen::file())) << "a closed page writes nothing";

    // Closed while the reject waits for the server.
    server.on("GET", "/api/progress").reply(Reply::json(doc(1, {}, { { "enabled", false } })));
    server.on("POST", "/api/progress/reject").reply(Reply::hold());
    screen = std::make_unique<ProgressScreen>();
    screen->resize(600, 800);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return loaded(*screen); }));
    // Detached, as nothing in the test can await it: the page it belongs to is destroyed while it
    // waits.
    detach(screen->reject({ { "key", "k" } }), "test reject");
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<ConfirmDialog*>()) != nullptr; }));
    dialog->confirmButton()->click();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    screen.reset();
    // This document is switched on and has levels, so a living page would have saved them, as the
    // confirmed removal in the test above does.
    server.release(Reply::json(grown()));
    EXPECT_TRUE(waitUntil([this] { return server.held() == 0; }));
    QCoreApplication::processEvents();
    Seen::waitForWrites();
    EXPECT_FALSE(QFile::exists(Seen::file()));
}

TEST_F(ProgressScreenTest, ATapOnARayOpensItsSheet)
{
    English english;
    QJsonObject document = grown();
    document.insert(
        "story", QJsonArray { QJsonObject { { "kind", "goal" }, { "title", "Saved" }, { "sphere", "money" } } });
    server.on("GET", "/api/progress").reply(Reply::json(document));
    ProgressScreen screen;
    screen.resize(600, 900);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.findChild<RaysView*>() != nullptr; }));
    RaysView* rays = screen.findChild<RaysView*>();
    // From up, 120° clockwise is 30° below the horizontal on the right, and y grows downwards, so
    // both offsets are positive. In a square 300 wide the tap lands about 78 right of the centre
    // and 45 below it.
    QCoreApplication::processEvents();
    // Money is the fourth ray, 120° clockwise from up.
    const QRectF square = rays->square();
    const QPointF at = square.center() + QPointF(std::cos(M_PI / 6), std::sin(M_PI / 6)) * square.width() * 0.3;
    QTest::mouseClick(rays, Qt::LeftButton, {}, at.toPoint());
    AppSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = screen.window()->findChild<AppSheet*>()) != nullptr; }));
    // The sheet can exist before its content does, so the two are awaited one after the other.
    ASSERT_TRUE(waitUntil([&] { return sheet->content() != nullptr; }));
    EXPECT_EQ(sheet->content()->findChild<StyledText*>("sphereLevel")->text(), QStringLiteral("level 2"));
    QStringList texts;
    for (MilestoneLine* line : sheet->content()->findChildren<MilestoneLine*>())
        texts.append(line->textView()->text());
    EXPECT_EQ(texts, QStringList { "Goal reached: Saved" });
    QTest::keyClick(sheet, Qt::Key_Escape);
}

TEST_F(ProgressScreenTest, TheChapterChoiceFollowsItsMonth)
{
    English english;
    // Offers the tiles A and B for a month. With no intentions the card lets the person choose;
    // with some it shows what was taken.
    const auto withChapter = [](const char* month, QJsonArray intentions = {}) {
        QJsonObject d = grown();
        d.insert("chapter",
            QJsonObject { { "month", month }, { "intentions", intentions },
                { "proposed", QJsonArray { QJsonObject { { "text", "A" } }, QJsonObject { { "text", "B" } } } } });
        return d;
    };
    server.on("GET", "/api/progress").reply(Reply::json(withChapter("2025-03")));
    ProgressScreen screen;
    screen.resize(600, 900);
    screen.show();
    // Looked up again on each use, because a load rebuilds the page and a kept pointer would
    // dangle. The pending deletions are delivered first, or the old card could be found in place
    // of the new one.
    const auto card = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen.findChild<ChapterCard*>();
    };
    ASSERT_TRUE(waitUntil([&] { return card() != nullptr; }));
    QTest::mouseClick(card()->tiles()[1], Qt::LeftButton);
    card()->ownField()->setText(QStringLiteral("Mine"));

    await(screen.load());
    ASSERT_TRUE(card());
    EXPECT_TRUE(card()->tiles()[1]->isSelected()) << "a reload of the same month keeps the choice";
    EXPECT_EQ(card()->ownField()->text(), QStringLiteral("Mine"));

    // Saved: the page shows the reply, whose chapter now holds intentions.
    const QJsonObject reply = withChapter("2025-03", { QJsonObject { { "text", "B" } } });
    server.on("POST", "/api/progress/intentions").reply(Reply::json(reply));
    QTest::mouseClick(card()->takeButton(), Qt::LeftButton);
    // `loaded` has been true since the first load, so the test waits for the reply's own document
    // instead.
    ASSERT_TRUE(waitUntil([&] { return screen.document() == reply; }));
    ASSERT_TRUE(waitUntil([&] { return card() && card()->face() == ChapterCard::Face::intentions; }));
    card()->changeButton()->click();
    EXPECT_TRUE(card()->tiles()[1]->isSelected()) << "Change shows the earlier choice";

    // The month is what the kept choice hangs on: the offered texts are the same A and B as
    // before, yet neither the tile nor the typed text carries over.
    server.on("GET", "/api/progress").reply(Reply::json(withChapter("2025-04")));
    await(screen.load());
    ASSERT_TRUE(card());
    EXPECT_FALSE(card()->tiles()[1]->isSelected()) << "a new month starts empty";
    EXPECT_EQ(card()->ownField()->text(), QString());
}

// Saving disables the focused button and then rebuilds the page. Either could make the scroll area
// jump, so the bar's position is compared before and after.
TEST_F(ProgressScreenTest, SavingTheChapterKeepsThePagePut)
{
    English english;
    QJsonObject first = grown();
    first.insert("chapter",
        QJsonObject { { "month", "2025-03" }, { "intentions", QJsonArray {} },
            { "proposed", QJsonArray { QJsonObject { { "text", "A" } }, QJsonObject { { "text", "B" } } } } });
    QJsonArray story;
    for (int i = 0; i < 14; ++i)
        story.append(QJsonObject { { "date", "2025-03-01" }, { "kind", "step" }, { "title", "Step" } });
    first.insert("story", story);
    server.on("GET", "/api/progress").reply(Reply::json(first));
    ProgressScreen screen;
    screen.resize(600, 500);
    screen.show();
    // Focus takes effect only in the active window, and the check depends on the button really
    // having it.
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    ASSERT_TRUE(waitUntil([&] { return screen.findChild<ChapterCard*>() != nullptr; }));
    ChapterCard* card = screen.findChild<ChapterCard*>();
    // The tiles come in slices: a person clicks the first once it is laid out on screen.
    ASSERT_TRUE(waitUntil([&] {
        return !card->tiles().isEmpty() && card->tiles()[0]->isVisible() && !card->tiles()[0]->size().isEmpty();
    }));
    QTest::mouseClick(card->tiles()[0], Qt::LeftButton);
    ASSERT_TRUE(card->takeButton()->isEnabled());
    QScrollBar* bar = screen.page()->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    screen.page()->scrollArea()->ensureWidgetVisible(card->takeButton());
    const int at = bar->value();
    // At the top, an unchanged position would prove nothing, since a page that jumped back to its
    // start would pass too.
    ASSERT_GT(at, 0);

    QJsonObject reply = first;
    QJsonObject chapter = first.value("chapter").toObject();
    chapter.insert("intentions", QJsonArray { QJsonObject { { "text", "A" } } });
    reply.insert("chapter", chapter);
    server.on("POST", "/api/progress/intentions").reply(Reply::json(reply));
    // Qt moves the focus on when a focused widget is disabled, and a scroll area follows the focus
    // to the next control. Without focus on this button that path wouldn't be tried.
    card->takeButton()->setFocus(Qt::MouseFocusReason);
    card->takeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen.document() == reply; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Neither the disabled button nor the rebuilt page sends the view to another control.
    EXPECT_EQ(bar->value(), at);
}

// The long lists are built in slices so that the first part shows without waiting for the rest.
// The exact size of a slice isn't fixed here: the checks only ask for at least one item and fewer
// than all.
TEST_F(ProgressScreenTest, ThousandsOfChaptersQuestsAndIntentionsShowTheFirstAtOnceAndThePageCanBeLeftWhileTheyFill)
{
    English english;
    constexpr int kMany = 5000;
    QJsonArray book;
    QJsonArray quests;
    QJsonArray intentions;
    QJsonArray story;
    for (int i = 0; i < kMany; ++i) {
        // Starting in 1600, the 5000 months end in August 2016. Every chapter thus has its own
        // month with a four-digit year, and all come before the current chapter of 2026-01.
        book.append(QJsonObject { { "month", QDate(1600, 1, 1).addMonths(i).toString("yyyy-MM") },
            { "title", QStringLiteral("Chapter %1").arg(i) }, { "summary", "A **quiet** month." } });
        quests.append(QJsonObject { { "title", QStringLiteral("Quest %1").arg(i) } });
        intentions.append(QJsonObject { { "text", QStringLiteral("Intention %1").arg(i) }, { "sphere", "rest" } });
        story.append(QJsonObject { { "kind", "goal" }, { "title", QString::number(i) }, { "sphere", "money" } });
    }
    QJsonObject document = grown();
    document.insert("book", book);
    document.insert("quests", quests);
    document.insert(
        "chapter", QJsonObject { { "month", "2026-01" }, { "title", "Now" }, { "intentions", intentions } });
    server.on("GET", "/api/progress").reply(Reply::json(document));
    auto screen = std::make_unique<ProgressScreen>();
    screen->resize(600, 900);
    screen->show();
    ASSERT_TRUE(waitUntil([&] { return loaded(*screen); }));
    QCoreApplication::processEvents();

    const qsizetype chapters = screen->findChildren<BookChapter*>().size();
    EXPECT_GE(chapters, 1);
    EXPECT_LT(chapters, kMany);
    QWidget* questsSection = screen->findChild<QWidget*>("questsSection");
    ASSERT_TRUE(questsSection);
    const QList<MilestoneLine*> questLines = questsSection->findChildren<MilestoneLine*>();
    ASSERT_GE(questLines.size(), 1);
    EXPECT_LT(questLines.size(), kMany);
    EXPECT_EQ(questLines.first()->textView()->text(), "Quest 0");
    const qsizetype taken = screen->findChildren<QWidget*>("intention").size();
    EXPECT_GE(taken, 1);
    EXPECT_LT(taken, kMany);
    auto* line = screen->findChild<ChapterLine*>();
    ASSERT_TRUE(line);
    // The line counts the whole book plus the current chapter, but has widgets only for a small
    // part of them.
    EXPECT_EQ(line->count(), kMany + 1);
    EXPECT_LT(line->columns().size(), 100);

    // Left while they fill: the page and every pending slice go with it.
    QPointer<ProgressScreen> gone(screen.get());
    screen.reset();
    // Gives slices that were still queued several chances to run. One that outlived the page would
    // reach for deleted widgets here.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(gone.isNull());

    // A sphere's sheet of thousands of milestones starts with the first.
    std::unique_ptr<QWidget> sheet(ProgressScreen::sphereSheetContent("money", {}, story));
    const QList<MilestoneLine*> milestones = sheet->findChildren<MilestoneLine*>();
    ASSERT_GE(milestones.size(), 1);
    EXPECT_LT(milestones.size(), kMany);
    EXPECT_EQ(milestones.first()->textView()->text(), "Goal reached: 0");
}

TEST_F(ProgressScreenTest, TheStoryRowOpensItsPage)
{
    English english;
    server.on("GET", "/api/progress").reply(Reply::json(grown()));
    // On the heap and not deleted here, since it is handed to the navigator as its first page. The
    // story page is then the second, which is why the count reaches 2.
    auto* screen = new ProgressScreen;
    PageNavigator navigator(screen);
    navigator.resize(600, 900);
    navigator.show();
    QWidget* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = screen->findChild<QWidget*>("storyRow")) != nullptr; }));
    NavRow* nav = row->findChild<NavRow*>();
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->labelText()->text(), t()->storyCard());
    QTest::mouseClick(nav, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator.count() == 2; }));
    auto* page = qobject_cast<StoryLibraryScreen*>(navigator.top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->header()->titleText()->text(), t()->storyTitle());
}

} // namespace

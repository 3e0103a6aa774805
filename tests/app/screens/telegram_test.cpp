/*
 * Checks the Telegram digest card, its draft dialog and its place on the home screen against a
 * fake server. A test first sets the server's answers, because a mounted card reads its digest at
 * once, then looks up visible widgets by object name and checks the requests the server recorded.
 * The fixture's helpers carry the common path: build a digest, mount a card with it, wait for the
 * dialog that a tapped row opens. The poll interval and the file picker are set through static
 * calls and outlive a test, so the fixture resets both after each one.
 */
#include "screens/telegram.h"

#include "api.h"
#include "base/async.h"
#include "base/text_length.h"
#include "features/chat/chat.h"
#include "features/today/home.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tap_surface.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Counts back from the real clock, so a digest built now holds recent times whatever day the test
// runs. The text is local time in ISO form without an offset.
QString minutesAgo(qint64 minutes)
{
    return QDateTime::currentDateTime().addSecs(-minutes * 60).toString(Qt::ISODate);
}

// Builds a server answer with numbered entries: digest(2, 1) gives Person 1 and Person 2 with
// chats 100 and 101, and one promise from Friend 1. Zero counts give empty arrays, not missing
// keys.
QJsonObject digest(int waiting, int promises, QJsonObject extra = {})
{
    QJsonArray people;
    for (int i = 0; i < waiting; ++i)
        people.append(QJsonObject { { "chat", 100 + i }, { "name", QStringLiteral("Person %1").arg(i + 1) },
            { "about", QStringLiteral("Topic %1").arg(i + 1) }, { "since", minutesAgo(30) } });
    QJsonArray promised;
    for (int i = 0; i < promises; ++i)
        promised.append(QJsonObject { { "name", QStringLiteral("Friend %1").arg(i + 1) },
            { "text", QStringLiteral("Promise %1").arg(i + 1) }, { "said", minutesAgo(90) } });
    QJsonObject out { { "enabled", true }, { "waiting", people }, { "promises", promised },
        { "updated", minutesAgo(60) } };
    // Runs last, so a key in `extra` replaces a default of the same name as well as adding new
    // ones such as "busy" or "attachments".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

class TelegramTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        // Short enough that the 36 polls of a busy digest take about 36 × 20 ms = 720 ms plus the
        // answers.
        TelegramCard::setPollInterval(20ms);
    }
    void TearDown() override
    {
        ChatScreen::setFilePicker({});
        TelegramCard::setPollInterval(0ms);
        HomeTestBase::TearDown();
    }

    // Mounts a card that has already taken in `reply`. The answer is registered before the mount
    // because the card sends its GET on its own; settle() then lets the layout catch up before a
    // test measures or counts widgets.
    TelegramCard* card(bool compact, const QJsonObject& reply)
    {
        server.on("GET", "/api/telegram").reply(Reply::json(reply));
        auto* view = mount(new TelegramCard({ .compact = compact }));
        waitUntil([view] { return view->data().has_value(); });
        settle();
        return view;
    }

    // Lists the descendants that have this object name and are not hidden below `root`. Visibility
    // is judged relative to `root`, so widgets kept in the tree but hidden don't count, while a
    // hidden parent of `root` itself makes no difference.
    static QList<QWidget*> named(QWidget* root, const char* name)
    {
        QList<QWidget*> out;
        for (QWidget* w : root->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(root))
                out << w;
        return out;
    }

    // Gives an empty string both when the widget is absent and when it is hidden, so comparing
    // with QString() means "not shown".
    static QString textOf(QWidget* root, const char* name)
    {
        auto* text = root->findChild<StyledText*>(QString::fromLatin1(name));
        return text && text->isVisibleTo(root) ? text->text() : QString();
    }

    // Waits for a dialog that is still open. A finished one can remain in the window's tree for a
    // while, and a test that opens a second dialog must not be handed the first. The result can be
    // null after a timeout, so callers assert it.
    TelegramDraftDialog* dialog()
    {
        TelegramDraftDialog* found = nullptr;
        waitUntil([&] { return (found = window->findChild<TelegramDraftDialog*>()) && !found->isFinished(); });
        return found;
    }

    // A file of `size` bytes (all zeros) under the test's home.
    QString fileOf(const QString& name, qint64 size)
    {
        const QString path = home.path() + QStringLiteral("/") + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // Growing the new file sets its exact length without writing the bytes, which keeps the 20
        // MB cases cheap.
        file.resize(size);
        return path;
    }

    // Replaces the file picker with one that answers with `files` and opens no window. An empty
    // list stands for a cancelled choice.
    void pickerGives(QStringList files)
    {
        ChatScreen::setFilePicker([files](QWidget*, bool, bool) -> QCoro::Task<QStringList> { co_return files; });
    }
};

TEST_F(TelegramTest, AgeTexts)
{
    // A fixed noon makes the day-based answers repeatable: 30 h earlier is 06:00 on the 9th, hence
    // "yesterday", and 50 h is two days and two hours, hence "2 d". Minutes round down (90 s is "1
    // min"), a future time also reads "1 min", and text that is no time gives an empty age.
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0));
    struct Case {
        const char* name;
        QString at;
        QString age;
    };
    const auto before = [&now](qint64 seconds) { return now.addSecs(-seconds).toString(Qt::ISODate); };
    const Case cases[] = {
        { "90 s", before(90), "1 min" },
        { "future", now.addSecs(600).toString(Qt::ISODate), "1 min" },
        { "59 min", before(59 * 60), "59 min" },
        { "60 min", before(60 * 60), "1 h" },
        { "30 h", before(30 * 3600), "yesterday" },
        { "50 h", before(50 * 3600), "2 d" },
        { "UTC instant", now.addSecs(-3 * 3600).toUTC().toString(Qt::ISODate), "3 h" },
        { "not a time", "x", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TelegramCard::_ago(c.at, now), c.age) << c.name;
}

TEST_F(TelegramTest, ShowsNothingUnlessEnabled)
{
    for (const QJsonValue enabled : { QJsonValue(false), QJsonValue() }) {
        for (bool compact : { true, false }) {
            // The digest has entries, so a card that stays hidden does so because of the "enabled"
            // value and not for lack of content.
            QJsonObject reply = digest(3, 1);
            if (enabled.isUndefined())
                reply.remove("enabled");
            else
                reply.insert("enabled", enabled);
            TelegramCard* view = card(compact, reply);
            EXPECT_FALSE(view->isVisibleTo(window.get())) << compact;
            EXPECT_TRUE(named(view, "telegramTitle").isEmpty()) << compact;
        }
    }
    // The short form with nobody waiting and nothing promised is empty too; the full one says so.
    EXPECT_FALSE(card(true, digest(0, 0))->isVisibleTo(window.get()));
    TelegramCard* full = card(false, digest(0, 0));
    EXPECT_TRUE(full->isVisibleTo(window.get()));
    EXPECT_EQ(textOf(full, "telegramNotice"), t()->telegramAllQuiet());
}

TEST_F(TelegramTest, FullAndShortFormsOfSevenWaitingAndTwoPromises)
{
    // The full form shows at most five waiting people: 5 people plus 2 promises make the 7 rows,
    // each with an age. The short form shows three lines and counts the rest, 7 - 3 = "4 more";
    // the two promises don't add to that number.
    TelegramCard* full = card(false, digest(7, 2));
    const QStringList titles = textsIn(full);
    EXPECT_EQ(named(full, "telegramRow").size(), 7);
    EXPECT_TRUE(titles.contains("Person 5"));
    EXPECT_FALSE(titles.contains("Person 6"));
    // Promises come after the divider, under their caption.
    ASSERT_EQ(named(full, "telegramDivider").size(), 1);
    // indexOf gives -1 for a missing text, so the two comparisons also catch absence: without the
    // caption the first fails, and without "Friend 1" the second does.
    const int promised = int(titles.indexOf("You promised"));
    EXPECT_GT(promised, titles.indexOf("Person 5"));
    EXPECT_LT(promised, titles.indexOf("Friend 1"));
    EXPECT_EQ(named(full, "telegramAge").size(), 7);

    TelegramCard* compact = card(true, digest(7, 2));
    EXPECT_EQ(named(compact, "telegramLine").size(), 3);
    // The " — " text follows the name directly, as one line of words.
    QWidget* first = named(compact, "telegramLine").first();
    QWidget* name = first->findChild<QWidget*>("telegramTitle");
    QWidget* about = first->findChild<QWidget*>("telegramSubtitle");
    ASSERT_TRUE(name && about);
    // QRect::right() is x + width - 1, so adding 1 gives the first pixel after the name. A name at
    // x 0 and 50 wide has right() 49, and the next label must start at 50, with no layout gap.
    EXPECT_EQ(about->x(), name->geometry().right() + 1);
    EXPECT_EQ(textOf(compact, "telegramMore"), "4 more");
    EXPECT_TRUE(named(compact, "telegramAge").isEmpty());
    EXPECT_TRUE(named(compact, "telegramRefresh").isEmpty());
}

TEST_F(TelegramTest, NoticeLineFollowsTheReadingState)
{
    struct Case {
        const char* name;
        QJsonObject reply;
        QString notice;
        bool looking;
    };
    // digest() always sets "updated"; taking it out stands for a digest that was never read. The
    // busy case lacks it too, which shows that a running read wins over the "not yet" notice.
    QJsonObject notYet = digest(0, 0);
    notYet.remove("updated");
    QJsonObject busyEmpty = digest(0, 0, { { "busy", "reading" } });
    busyEmpty.remove("updated");
    const Case cases[] = {
        { "busy and empty", busyEmpty, t()->telegramReading(), true },
        { "never read", notYet, t()->telegramNotYet(), false },
        { "read, nobody waits", digest(0, 0), t()->telegramAllQuiet(), false },
        { "busy with entries", digest(2, 0, { { "busy", true } }), QString(), true },
        { "entries", digest(2, 1), QString(), false },
    };
    for (const Case& c : cases) {
        TelegramCard* view = card(false, c.reply);
        EXPECT_EQ(textOf(view, "telegramNotice"), c.notice) << c.name;
        EXPECT_EQ(!named(view, "telegramBusy").isEmpty(), c.looking) << c.name;
        EXPECT_EQ(textOf(view, "telegramLooking"), c.looking ? t()->telegramLooking() : QString()) << c.name;
        // The refresh button and the looking mark exclude each other: a card that is already
        // reading offers no second start.
        EXPECT_EQ(named(view, "telegramRefresh").isEmpty(), c.looking) << c.name;
    }
}

TEST_F(TelegramTest, PollsABusyDigestAtMostThirtySixTimes)
{
    TelegramCard* view = card(false, digest(1, 0, { { "busy", "reading" } }));
    // One read on mounting plus 36 polls makes 37 requests.
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/telegram").size() == 37; }, 10000));
    EXPECT_TRUE(waitUntil([view] { return !view->pollPending(); }));
    // Five poll intervals of 20 ms, time enough for a 38th request to show up if polling had not
    // stopped.
    QTest::qWait(100);
    EXPECT_EQ(server.requests("/api/telegram").size(), 37);

    // A retry reads again but schedules nothing.
    Api::instance().retry();
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/telegram").size() == 38; }));
    settle();
    EXPECT_FALSE(view->pollPending());

    // A new reading: busy at once, the count starts over. The poll is slow now, so it is still
    // pending when the test looks, however slowly the answer came.
    TelegramCard::setPollInterval(1h);
    server.on("POST", "/api/telegram/refresh").reply(Reply::json(QJsonObject { { "busy", "reading" } }));
    // The digest is no longer busy from here on, but the card won't read it until the retry below,
    // since the next poll is an hour away. Until then "busy" comes from the refresh answer alone.
    server.on("GET", "/api/telegram").reply(Reply::json(digest(1, 0)));
    await(view->refresh());
    EXPECT_TRUE(view->pollPending());
    EXPECT_EQ(view->data()->value("busy"), "reading");
    // Polls are counted when scheduled: the one still pending is number 1 of the new count.
    EXPECT_EQ(view->polls(), 1);
    // The next read is no longer busy: polling stops.
    Api::instance().retry();
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/telegram").size() == 39; }));
    EXPECT_TRUE(waitUntil([view] { return view->polls() == 0 && !view->pollPending(); }));
}

TEST_F(TelegramTest, AFailedRefreshSaysSoAndKeepsTheDigest)
{
    TelegramCard* view = card(false, digest(2, 0));
    server.on("POST", "/api/telegram/refresh")
        .reply(Reply::json(QJsonObject { { "error", "busy" }, { "message", "Already reading" } }, 409));
    qobject_cast<TapSurface*>(view->findChild<QWidget*>("telegramRefresh"))->click();
    ASSERT_TRUE(waitUntil([this] { return !toastText().isEmpty(); }));
    // The reason in the toast is built from the status code 409.
    EXPECT_EQ(toastText(), "Couldn't start: " + t()->serverError(409));
    // A refused refresh must not mark the digest as busy, or the card would start polling for a
    // read that never began.
    EXPECT_FALSE(view->data()->contains("busy"));
    EXPECT_FALSE(view->pollPending());
}

TEST_F(TelegramTest, WriteAsksTheServerForTheDraft)
{
    // With "draft_model" set the main button says "Write" and an empty text may be sent; without
    // it the button says "Save", as the dialog limits test shows.
    QJsonObject reply = digest(0, 0, { { "draft_model", true } });
    reply.insert("waiting",
        QJsonArray {
            QJsonObject { { "chat", 42 }, { "name", "Anna" }, { "about", "Cabin" }, { "since", minutesAgo(5) } } });
    TelegramCard* view = card(false, reply);
    // The held request stays unanswered until release(), so the state in between can be examined
    // for as long as needed.
    server.on("POST", "/api/telegram/draft").reply(Reply::hold());
    qobject_cast<TapSurface*>(view->findChild<QWidget*>("telegramRow"))->click();
    TelegramDraftDialog* ask = dialog();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->mainButton()->text(), "Write");
    // Keyboard focus can only be expected in an active window; where the platform doesn't activate
    // the test window, the check passes.
    EXPECT_TRUE(ask->field()->hasFocus() || !window->isActiveWindow());
    ask->mainButton()->click();

    // While it runs: the row spins and nothing can be tapped.
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/telegram/draft").size() == 1; }));
    // The digest carries the chat as the number 42, but the request sends it as the text "42", the
    // same form drafting() returns.
    EXPECT_EQ(server.requests("/api/telegram/draft")[0].json(), (QJsonObject { { "chat", "42" }, { "text", "" } }));
    settle();
    EXPECT_EQ(view->drafting(), "42");
    EXPECT_EQ(named(view, "telegramRowSpinner").size(), 1);
    EXPECT_FALSE(qobject_cast<TapSurface*>(view->findChild<QWidget*>("telegramRow"))->isTappable());
    server.release(Reply::json(QJsonObject { { "ok", true } }));
    ASSERT_TRUE(waitUntil([view] { return !view->drafting(); }));
    EXPECT_EQ(toastText(), "Draft → Anna");
    settle();
    EXPECT_TRUE(qobject_cast<TapSurface*>(view->findChild<QWidget*>("telegramRow"))->isTappable());
}

TEST_F(TelegramTest, AFileIsUploadedBeforeTheDraftAndFailuresAreTold)
{
    UploadSink sink(server);
    TelegramCard* view = card(false, digest(1, 0, { { "attachments", true } }));
    pickerGives({ fileOf("notes.txt", 300) });
    server.on("POST", "/api/telegram/draft").reply(Reply::json(QJsonObject { { "ok", true } }));
    qobject_cast<TapSurface*>(view->findChild<QWidget*>("telegramRow"))->click();
    TelegramDraftDialog* ask = dialog();
    ASSERT_TRUE(ask);
    ask->attachButton()->click();
    // The choice is taken in asynchronously, so the dialog must hold the file before the main
    // button is pressed; otherwise the draft could go out without it.
    ASSERT_TRUE(waitUntil([ask] { return ask->attachment().has_value(); }));
    ask->field()->setPlainText("  See the notes  ");
    ask->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/telegram/draft").size() == 1; }));
    // One copy of the request list serves both searches, because iterators can only be compared by
    // position within the same container.
    const QList<Request> all = server.requests();
    const auto upload = std::find_if(all.begin(), all.end(), [](const Request& r) { return r.path == "/api/upload"; });
    const auto draft
        = std::find_if(all.begin(), all.end(), [](const Request& r) { return r.path == "/api/telegram/draft"; });
    ASSERT_NE(upload, all.end());
    EXPECT_LT(upload - all.begin(), draft - all.begin());
    const QJsonObject body = server.requests("/api/telegram/draft")[0].json();
    // The blanks around the typed text are trimmed before sending. The attachment id keeps the
    // extension of notes.txt.
    EXPECT_EQ(body.value("text"), "See the notes");
    EXPECT_TRUE(body.value("attachment_id").toString().endsWith(".txt"));
    // The row can't be tapped while a draft is running, so the second attempt has to wait for the
    // first to end.
    ASSERT_TRUE(waitUntil([view] { return !view->drafting(); }));

    // A refused draft is told with the server's text.
    server.on("POST", "/api/telegram/draft")
        .reply(Reply::json(QJsonObject { { "error", "no_chat" }, { "message", "Chat is gone" } }, 404));
    qobject_cast<TapSurface*>(view->findChild<QWidget*>("telegramRow"))->click();
    ask = dialog();
    ASSERT_TRUE(ask);
    ask->field()->setPlainText("Hi");
    ask->mainButton()->click();
    ASSERT_TRUE(waitUntil([this] { return toastText() == "Didn't work: " + t()->serverError(404); }));
}

TEST_F(TelegramTest, DialogLimitsTheTextAndRefusesWrongFiles)
{
    TelegramCard* view = card(false, digest(1, 0, { { "attachments", true } }));
    qobject_cast<TapSurface*>(view->findChild<QWidget*>("telegramRow"))->click();
    TelegramDraftDialog* ask = dialog();
    ASSERT_TRUE(ask);
    // The attach button shows the attach-file icon with its text; with a file, a close icon and the name.
    const auto iconIs = [ask](ushort codepoint) {
        return ask->attachButton()->icon().cacheKey()
            == tintedIcon(MaterialIcon { codepoint }, tokens(ask).ink).cacheKey();
    };
    EXPECT_TRUE(iconIs(0xe226));
    EXPECT_EQ(ask->attachButton()->text(), "Attach");
    EXPECT_EQ(ask->attachButton()->toolTip(), "Attach");
    // Without a file, 2000 characters are within the limit.
    ask->field()->setPlainText(QString(2000, u'a'));
    EXPECT_TRUE(ask->mainButton()->isEnabled());
    EXPECT_EQ(ask->mainButton()->text(), "Save");

    struct Pick {
        const char* name;
        qint64 size;
        QString error;
    };
    // The size limit is inclusive: 20 × 1024 × 1024 = 20971520 bytes pass and one byte more is
    // refused, while the zip fails on its type at only 10 bytes. The accepted file comes last
    // because the checks after the loop need it attached; it also shows that a good choice clears
    // the earlier error.
    const Pick picks[] = {
        { "big.pdf", 20971521, "Couldn't send the attachment: The file is over 20 MB, too big to send" },
        { "archive.zip", 10,
            "Couldn't send the attachment: Can't send this file: photos, PDF, text and documents work" },
        { "exact.pdf", 20971520, QString() },
    };
    for (const Pick& p : picks) {
        pickerGives({ fileOf(p.name, p.size) });
        ask->attachButton()->click();
        // The attach button is disabled while a choice is being handled, so its return marks the
        // end of that work.
        ASSERT_TRUE(waitUntil([ask] { return ask->attachButton()->isEnabled(); })) << p.name;
        settle();
        EXPECT_EQ(ask->errorLine() ? ask->errorLine()->text() : QString(), p.error) << p.name;
        EXPECT_EQ(ask->attachment().has_value(), p.error.isEmpty()) << p.name;
    }
    EXPECT_TRUE(iconIs(0xe5cd));
    EXPECT_EQ(ask->attachButton()->text(), "exact.pdf");
    EXPECT_EQ(ask->attachButton()->toolTip(), "Remove file");
    // With a file the limit is 1024 code points: the text typed before stays, and Save waits.
    EXPECT_FALSE(ask->mainButton()->isEnabled());
    const QString emoji = QStringLiteral("😀");
    // The emoji is one code point but two UTF-16 units, so this text has 1024 code points and a
    // QString size of 1025. A limit based on size() would wrongly refuse it.
    ask->field()->setPlainText(QString(1023, u'a') + emoji);
    EXPECT_EQ(codePointCount(ask->field()->toPlainText()), 1024);
    EXPECT_TRUE(ask->mainButton()->isEnabled());
    // One code point too many, 1025, is cut back when the text is set, unlike the longer text that
    // was already there when the file was attached.
    ask->field()->setPlainText(QString(1023, u'a') + emoji + emoji);
    EXPECT_LE(codePointCount(ask->field()->toPlainText()), 1024);

    // A cancelled picker changes nothing; removing the file brings the larger limit back.
    ask->attachButton()->click();
    settle();
    EXPECT_FALSE(ask->attachment());
    EXPECT_TRUE(iconIs(0xe226));
    pickerGives({});
    ask->attachButton()->click();
    ASSERT_TRUE(waitUntil([ask] { return ask->attachButton()->isEnabled(); }));
    EXPECT_FALSE(ask->attachment());
    EXPECT_FALSE(ask->errorLine());
    EXPECT_EQ(ask->limit(), TelegramDraftDialog::kMaxText);

    ask->findChild<QPushButton*>("draftCancel")->click();
    settle();
    EXPECT_TRUE(server.requests("/api/telegram/draft").isEmpty());
}

TEST_F(TelegramTest, ClosingTheCardWhileItReadsIsSafe)
{
    // Holding the answer keeps the read in flight, so the card is deleted between its request and
    // the reply.
    server.on("GET", "/api/telegram").reply(Reply::hold());
    auto* view = mount(new TelegramCard({ .compact = false }));
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/telegram").size() == 1; }));
    delete view;
    // A busy answer would start the 20 ms poll of a card still there; this one is gone, so none comes.
    server.release(Reply::json(digest(2, 1, { { "busy", true } })));
    // The condition is never true, so this just keeps events running for 150 ms, more than seven
    // poll intervals.
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(server.requests("/api/telegram").size(), 1);
}

TEST_F(TelegramTest, EveryHomeLoadMakesANewCardThatReadsAgain)
{
    server.on("GET", "/api/home").reply(Reply::json(QJsonObject { { "brief", QJsonObject {} } }));
    server.on("GET", "/api/insights").reply(Reply::json(QJsonObject {}));
    for (const char* path : { "/api/growth", "/api/progress", "/api/health", "/api/life", "/api/lists" })
        server.on("GET", path).reply(Reply::json(QJsonObject {}));
    server.on("GET", "/api/telegram").reply(Reply::json(digest(2, 0)));
    auto* home = mount(new HomeScreen({}));
    home->setOverviewOpen(true);
    ASSERT_TRUE(waitUntil([home] { return home->tiles().lists.has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/telegram").size() == 1; }));
    // QPointer turns null when the card is destroyed, which lets the end of the test tell that the
    // old card was really deleted and not just hidden.
    QPointer<TelegramCard> first = home->findChild<TelegramCard*>();
    ASSERT_TRUE(first);
    // Rebuilds within one load keep the card.
    home->setOverviewOpen(false);
    home->setOverviewOpen(true);
    settle();
    EXPECT_EQ(home->findChild<TelegramCard*>(), first.data());
    EXPECT_EQ(server.requests("/api/telegram").size(), 1);

    // A new load replaces the card, and the new one sends its own GET on mounting, which accounts
    // for the second request.
    await(home->load());
    ASSERT_TRUE(waitUntil([&] { return server.requests("/api/telegram").size() == 2; }));
    settle();
    EXPECT_FALSE(first);
    ASSERT_TRUE(home->findChild<TelegramCard*>());
    EXPECT_TRUE(waitUntil([home] { return home->findChild<TelegramCard*>()->isVisible(); }));
}

} // namespace

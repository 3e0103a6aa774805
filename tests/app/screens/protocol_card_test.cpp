// The protocol cards under the chat against the fixture server and a scripted "brisko/alarm" host.
#include "features/chat/chat.h"
#include "l10n/l10n.h"
#include "platform/host_channel.h"
#include "screens/protocol_card.h"
#include "theme.h"
#include "ui/overlays.h"
#include "ui/sliced_column.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "app/fake_host.h"
#include "support/demo_signed_in.h"
#include "support/signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// FakeHost is registered under this name and callsTo and methods look calls up by it, so both
// sides have to use the same string.
const QString kAlarm = QStringLiteral("brisko/alarm");

QJsonObject json(const char* text)
{
    // A parse error or a top-level array turns into an empty object here, so a typo in a fixture
    // shows up as a reply without "active" and not as a parse failure.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Two protocols with three usable buttons: the bare 7 is there to be skipped, and the <b> to be
// shown as typed. The tests address the buttons by their flat order: 0 is "Done", 1 is "Photo", 2
// is "Yes".
const char* kTwo = R"({"active":[
    {"name":"water","text":"<b>Water</b> first?","buttons":[{"label":"Done","act":"done"},{"label":"Photo","act":"photo"}]},
    {"name":"walk","text":"A walk?","buttons":[{"label":"Yes","act":"yes"}, 7]}]})";

class ProtocolCardTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        HostChannel::setMessenger(vault.app);
        // Toast time is cut to a hundredth, so that a test which waits for one toast to go before
        // the next one comes doesn't have to sit through its full length.
        Toast::setTimeScale(0.01);
        setTextLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        // The window goes first, so the card is destroyed while the messenger is still set; the
        // static settings are put back after that for the tests that follow.
        window.reset();
        HostChannel::setMessenger(nullptr);
        Toast::setTimeScale(1);
        setTextLanguage(QStringLiteral("ru"));
        SignedInTest::TearDown();
    }

    // Builds a card in a fresh shown window and waits for the load it starts by itself. The GET
    // reply has to be scripted before the call, because nothing here asks for the load.
    ProtocolCard* mount()
    {
        // The assignment destroys the window of an earlier mount together with its card, so
        // pointers from that mount are dead from here on.
        window = std::make_unique<QWidget>();
        window->resize(600, 500);
        auto* layout = new QVBoxLayout(window.get());
        auto* card = new ProtocolCard;
        layout->addWidget(card);
        layout->addStretch(1);
        window->show();
        EXPECT_TRUE(waitUntil([this] { return gets() >= 1; }, 5000));
        // The condition is never true, so this simply spends 50 ms: the request has been seen by
        // now, but its reply still has to reach the card and be drawn.
        waitUntil([] { return false; }, 50);
        return card;
    }
    // The log for this path holds both loads and sends, so the method tells them apart; the
    // comparison adds 1 for a GET and 0 for anything else.
    int gets() const
    {
        int count = 0;
        for (const Request& request : server.requests(QStringLiteral("/api/protocol")))
            count += request.method == "GET";
        return count;
    }
    QList<QJsonObject> posts() const
    {
        QList<QJsonObject> bodies;
        for (const Request& request : server.requests(QStringLiteral("/api/protocol")))
            if (request.method == "POST")
                bodies.append(request.json());
        return bodies;
    }
    // The pointers hold until the next rebuild, which is why the tests call this again after a
    // reload instead of keeping the list.
    QList<QPushButton*> buttons(ProtocolCard* card) const
    {
        // Cards drawn over go later; only the live ones count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return card->findChildren<QPushButton*>(QStringLiteral("protocolButton"));
    }
    QString toastText() const
    {
        Toast* shown = currentToast(window.get());
        return shown ? shown->textView()->text() : QStringLiteral("<none>");
    }

    // Declared before the window, so it is destroyed after it and outlives a card that may still
    // talk to the host.
    FakeHost host { vault.host, { kAlarm } };
    std::unique_ptr<QWidget> window;
};

TEST_F(ProtocolCardTest, CardsFollowTheActiveList)
{
    struct Case {
        const char* name;
        const char* reply;
        QStringList texts;
        int buttons;
    };
    // The button counts add up over the whole card: kTwo gives 2 for "water" and 1 for "walk", as
    // the 7 is skipped, so 3. In the last row the number 5 becomes the text "5", while the bare 1
    // gives no card.
    const Case cases[] = {
        { "no active list", R"({})", {}, 0 },
        { "active not a list", R"({"active":{"name":"x"}})", {}, 0 },
        { "buttons not a list: text only", R"({"active":[{"name":"x","text":"Hi","buttons":"Done"}]})", { "Hi" }, 0 },
        { "entries that are not objects are skipped", kTwo, { "<b>Water</b> first?", "A walk?" }, 3 },
        { "a text that is not text shows as its text", R"({"active":[{"name":"x","text":5}, 1]})", { "5" }, 0 },
    };
    for (const Case& c : cases) {
        // Without an empty request log the GET of the row before would already satisfy the wait in
        // mount, and the new card would be looked at too early.
        server.clear();
        server.on("GET", "/api/protocol").reply(Reply::json(json(c.reply)));
        ProtocolCard* card = mount();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList texts;
        for (StyledText* text : card->findChildren<StyledText*>(QStringLiteral("protocolText")))
            texts.append(text->text());
        EXPECT_EQ(texts, c.texts) << c.name;
        EXPECT_EQ(buttons(card).size(), c.buttons) << c.name;
        // isVisible is true only when the parents are shown too, so this check leans on mount
        // having shown the window.
        EXPECT_EQ(card->isVisible(), !c.texts.isEmpty()) << c.name << ": no protocol takes no room";
    }
}

// Every protocol gets its card in the server's order, built a slice at a time, and the last one can
// be answered like the first; a huge label is cut to a button's length.
TEST_F(ProtocolCardTest, EveryProtocolInOrderBuiltInSlices)
{
    QJsonArray active;
    QStringList all;
    for (int i = 0; i < 60; ++i) {
        active.append(
            QJsonObject { { "name", QStringLiteral("p%1").arg(i) }, { "text", QStringLiteral("Step %1").arg(i) },
                { "buttons", QJsonArray { QJsonObject { { "label", "Done" }, { "act", "done" } } } } });
        all << QStringLiteral("Step %1").arg(i);
    }
    // The first entry is swapped for one with a label of 1 << 20, that is 1,048,576 characters,
    // and no "act"; its text stays "Step 0", so the expected list of texts doesn't change.
    active.replace(0,
        QJsonObject { { "name", "p0" }, { "text", "Step 0" },
            { "buttons", QJsonArray { QJsonObject { { "label", QString(1 << 20, QLatin1Char('x')) } } } } });
    server.on("GET", "/api/protocol").reply(Reply::json(QJsonObject { { "active", active } }));
    server.on("POST", "/api/protocol").reply(Reply::json(QJsonObject { { "reply", "Noted." } }));
    ProtocolCard* card = mount();
    // The data arrives before the widgets: active() has all 60 entries at once, while the column
    // is still adding cards. Counting texts before isFilled would see just a part of them.
    ASSERT_TRUE(waitUntil([card] { return card->active().size() == 60; }));
    auto* column = card->findChild<SlicedColumn*>();
    ASSERT_TRUE(column);
    ASSERT_TRUE(waitUntil([column] { return column->isFilled(); }));
    QStringList texts;
    for (StyledText* text : card->findChildren<StyledText*>(QStringLiteral("protocolText")))
        texts.append(text->text());
    EXPECT_EQ(texts, all);
    EXPECT_FALSE(card->findChild<StyledText*>(QStringLiteral("protocolMore")));
    const QList<QPushButton*> shown = buttons(card);
    ASSERT_EQ(shown.size(), 60);
    EXPECT_LE(shown.first()->text().size(), ProtocolCard::kLabelChars + 1);

    // The last of 60 buttons belongs to index 59, hence "p59" in the body. It shows that cards
    // built in a late slice are wired like the early ones.
    shown.last()->click();
    ASSERT_TRUE(waitUntil([this] { return posts().size() == 1; }, 5000));
    EXPECT_EQ(posts()[0], (QJsonObject { { "name", "p59" }, { "act", "done" } }));
}

TEST_F(ProtocolCardTest, AButtonSendsItsActionAndShowsTheReply)
{
    server.on("GET", "/api/protocol").reply(Reply::json(json(kTwo)));
    // The held answer freezes the send halfway, which gives the test time to look at the sending
    // name and the disabled buttons.
    server.on("POST", "/api/protocol").reply(Reply::hold());
    ProtocolCard* card = mount();
    buttons(card)[0]->click();
    ASSERT_TRUE(waitUntil([this] { return posts().size() == 1; }, 5000));
    EXPECT_EQ(posts()[0], (QJsonObject { { "name", "water" }, { "act", "done" } }));
    EXPECT_EQ(card->sendingName(), QStringLiteral("water"));
    for (QPushButton* button : buttons(card))
        EXPECT_FALSE(button->isEnabled()) << "every button is off while one action is sent";

    // release answers the request that is already waiting, while this line sets the answer for a
    // POST that comes later.
    server.on("POST", "/api/protocol").reply(Reply::json(QJsonObject { { "reply", "Noted." } }));
    server.release(Reply::json(QJsonObject { { "reply", "Noted." } }));
    ASSERT_TRUE(waitUntil([this] { return toastText() == QStringLiteral("Noted."); }, 5000));
    // The load at mount is the first GET and the reload after the action the second.
    ASSERT_TRUE(waitUntil([this] { return gets() == 2; }, 5000)) << "reloaded after the action";
    EXPECT_FALSE(card->sendingName());
    for (QPushButton* button : buttons(card))
        EXPECT_TRUE(button->isEnabled());

    // No "reply": an empty notice.
    waitUntil([this] { return currentToast(window.get()) == nullptr; }, 2000);
    server.on("POST", "/api/protocol").reply(Reply::json(QJsonObject {}));
    buttons(card)[2]->click();
    ASSERT_TRUE(waitUntil([this] { return toastText().isEmpty(); }, 5000));
    EXPECT_EQ(posts().last(), (QJsonObject { { "name", "walk" }, { "act", "yes" } }));
}

TEST_F(ProtocolCardTest, AFailedSendSaysSoAndReloads)
{
    server.on("GET", "/api/protocol").reply(Reply::json(json(kTwo)));
    server.on("POST", "/api/protocol").reply(Reply::status(500));
    ProtocolCard* card = mount();
    buttons(card)[0]->click();
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->protocolSendFailed(); }, 5000));
    ASSERT_TRUE(waitUntil([this] { return gets() == 2; }, 5000));
    EXPECT_TRUE(buttons(card)[0]->isEnabled());

    // A failed load keeps the cards.
    server.on("GET", "/api/protocol").reply(Reply::status(500));
    bool reloaded = false;
    // The signal has to come after a failed load as well, otherwise the wait below would run out.
    QObject::connect(card, &ProtocolCard::loaded, [&reloaded] { reloaded = true; });
    auto task = card->_load();
    ASSERT_TRUE(waitUntil([&] { return reloaded; }, 5000));
    // Both entries from the earlier successful load are still held, although the last answer was a
    // 500.
    EXPECT_EQ(card->active().size(), 2);
}

TEST_F(ProtocolCardTest, PhotoOpensTheHostsPhotoStepOnly)
{
    server.on("GET", "/api/protocol").reply(Reply::json(json(kTwo)));
    ProtocolCard* card = mount();
    buttons(card)[1]->click();
    ASSERT_TRUE(waitUntil([this] { return !host.callsTo(kAlarm, QStringLiteral("openPhoto")).isEmpty(); }, 5000));
    // A send or a reload started by mistake gets 50 ms to reach the server, so that the two checks
    // below mean something.
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(posts().isEmpty());
    EXPECT_EQ(gets(), 1);
    for (QPushButton* button : buttons(card))
        EXPECT_TRUE(button->isEnabled());
}

TEST_F(ProtocolCardTest, EachLoadLetsTheHostEndADoneWakeMode)
{
    server.on("GET", "/api/protocol")
        .reply(Reply::json(json(R"({"active":[],"wake_done_at":"2025-03-10T07:00:00Z"})")));
    // The host's answers are set before mount, because the card asks for them as part of its first
    // load.
    host.answer(kAlarm, QStringLiteral("wakeActive"), true);
    host.answer(kAlarm, QStringLiteral("wakeSince"), 0);
    mount();
    ASSERT_TRUE(waitUntil([this] { return !host.callsTo(kAlarm, QStringLiteral("wakeStop")).isEmpty(); }, 5000));
    // The whole list is compared, so the order counts: whether the mode is on, since when, then
    // the stop. One more call on this channel would fail the test.
    EXPECT_EQ(host.methods(kAlarm), (QStringList { "wakeActive", "wakeSince", "wakeStop" }));
    // Without the disk cache: no copy is kept.
    EXPECT_FALSE(QDir(appSupportDir() + QStringLiteral("/offline")).exists()
        && !QDir(appSupportDir() + QStringLiteral("/offline")).isEmpty());
}

TEST_F(ProtocolCardTest, ClosedWhileReadingOrSending)
{
    server.on("GET", "/api/protocol").reply(Reply::hold());
    window = std::make_unique<QWidget>();
    // The window deletes its child card, and QPointer then turns null, which proves the card was
    // gone before the held reply is let out.
    QPointer<ProtocolCard> card = new ProtocolCard(window.get());
    ASSERT_TRUE(waitUntil([this] { return gets() == 1; }, 5000));
    window.reset();
    EXPECT_FALSE(card);
    server.release(Reply::json(json(kTwo)));
    // There is nothing to compare here: the late reply gets 100 ms to arrive, and the test passes
    // if nothing touches the destroyed card.
    waitUntil([] { return false; }, 100);

    server.on("GET", "/api/protocol").reply(Reply::json(json(kTwo)));
    server.on("POST", "/api/protocol").reply(Reply::hold());
    ProtocolCard* shown = mount();
    buttons(shown)[0]->click();
    ASSERT_TRUE(waitUntil([this] { return posts().size() == 1; }, 5000));
    // The same for a send: the window closes while the POST is open, so its reply, toast and
    // reload have no card left to go to.
    window.reset();
    server.release(Reply::json(QJsonObject { { "reply", "late" } }));
    waitUntil([] { return false; }, 100);
}

} // namespace

namespace {

class DemoProtocolTest : public DemoSignedInTest { };

// The demo's protocols under the chat at 1440×900 in both themes (kept in the temp folder to be looked at).
TEST_F(DemoProtocolTest, ChatShowsTheDemosProtocols)
{
    setTextLanguage(QStringLiteral("en"));
    // The sets are taken by address, so the comparison below can tell the themes apart without a
    // name stored in them.
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        // The theme is applied before the screen is built, so the widgets start out with its
        // colours.
        applyTheme(buildTheme(*set));
        QWidget window;
        window.setAutoFillBackground(true);
        auto* screen = new ChatScreen({}, &window);
        screen->setGeometry(0, 0, 1440, 900);
        window.resize(1440, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* card = screen->findChild<ProtocolCard*>();
        ASSERT_TRUE(card);
        // Data and visibility are waited for together, since the count of buttons below needs the
        // cards to be drawn and not just loaded.
        ASSERT_TRUE(waitUntil([card] { return card->active().size() == 2 && card->isVisible(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(card->findChildren<QPushButton*>(QStringLiteral("protocolButton")).size(), 5);
        QTest::qWait(300);
        // The result of save is not checked, so a full or read-only temp folder doesn't fail the
        // test; the theme in the name keeps the second picture from replacing the first.
        window.grab().toImage().save(QDir::temp().filePath(QStringLiteral("dorvo-protocol-chat-%1.png").arg(theme)));
    }
    // Theme and language are global, so the values other tests start from are put back.
    applyTheme(buildTheme(AppTokens::light));
    setTextLanguage(QStringLiteral("ru"));
}

} // namespace

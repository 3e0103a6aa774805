// The mechanics page against the fixture server: the switches the registry gives, the spending under
// them and of everything else, the economy mode, a failed write and a read that never comes.
#include "appearance.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "screens/mechanics.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include "app/features/today/home_fixture.h"

#include "support/memory_store.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

#include <algorithm>

using namespace testsupport;

namespace {

// Builds one registry item. The "mechanic" key goes in only when it is true, so an ordinary
// setting has no such key at all instead of a false one. Title and hint derive from the key, so
// "digest" gets "T digest" and "H digest".
QJsonObject entry(const char* key, bool mechanic = false, const char* section = "mechanics")
{
    QJsonObject e { { "key", key }, { "section", section }, { "type", "bool" }, { "title", QString("T ") + key },
        { "hint", QString("H ") + key } };
    if (mechanic)
        e.insert("mechanic", true);
    return e;
}

// Passing QJsonValue::Undefined leaves a figure out of the object, which is a different case from
// passing 0. figures(1, Undefined, 1) gives runs and seconds but no tokens key.
QJsonObject figures(QJsonValue runs, QJsonValue tokens, QJsonValue seconds = QJsonValue::Undefined)
{
    QJsonObject f;
    if (!runs.isUndefined())
        f.insert("runs", runs);
    if (!tokens.isUndefined())
        f.insert("tokens", tokens);
    if (!seconds.isUndefined())
        f.insert("seconds", seconds);
    return f;
}

// The server handlers read the document and usage members when a request arrives, not when they
// are registered. A test may therefore replace either member up to the moment it opens the page.
class MechanicsTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        // AppPrefs is a single instance for the whole process, so what an earlier test loaded has
        // to go before this test's store is attached.
        AppPrefs::instance().resetForTesting();
        AppPrefs::instance().setStore(store);
        // The registry covers the cases the page must tell apart: "digest" is a mechanic with a
        // stored value, "review" is a mechanic without one, "plain" is no mechanic, and
        // "chat_voice" belongs to another section.
        document = QJsonObject {
            { "registry",
                QJsonArray { entry("ai_economy"), entry("digest", true), entry("review", true), entry("plain"),
                    entry("chat_voice", false, "basic") } },
            { "current", QJsonObject { { "ai_economy", false }, { "digest", true } } },
        };
        server.on("GET", "/api/settings").handle([this](const Request&) { return Reply::json(document); });
        // A write merges its keys into "current" and answers with the whole document, so a later
        // read sees the saved value too.
        server.on("POST", "/api/settings").handle([this](const Request& request) {
            QJsonObject current = document.value("current").toObject();
            const QJsonObject body = request.json();
            for (auto it = body.begin(); it != body.end(); ++it)
                current.insert(it.key(), it.value());
            // toObject() returned a copy, so the merged values reach the document only through
            // this insert.
            document.insert("current", current);
            return Reply::json(document);
        });
        usage = QJsonObject {
            { "digest", figures(3, 0, 61) },
            { "review", figures(2, 1500) },
            { "service", figures(4, 1234567) },
            { "chat", figures(0, 5000) },
            { "zeta_job", figures(1, 999) },
            { "alpha_job", figures(1, QJsonValue::Undefined, 1) },
        };
        // Written in an order of the server's own, not the sorted order of a parsed map.
        server.on("GET", "/api/mechanics").handle([this](const Request&) {
            // QJsonObject keeps its keys sorted, so serialising usage as a whole would always send
            // alphabetical order. The reply is put together by hand to give the page an order it
            // can only have taken from the text.
            QByteArray text = "{\"usage\": {";
            QStringList keys = usage.keys();
            // Descending order: zeta_job, service, review, digest, chat, alpha_job.
            std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a > b; });
            for (const QString& key : keys) {
                const QByteArray one
                    = QJsonDocument(QJsonObject { { key, usage.value(key) } }).toJson(QJsonDocument::Compact);
                // Each entry is serialised as an object of its own and loses its outer braces:
                // {"chat":{...}} becomes "chat":{...}. Only the first entry follows an opening
                // brace, so only that one goes in without a comma.
                text += (text.endsWith('{') ? "" : ",") + one.mid(1, one.size() - 2);
            }
            return Reply::text(text + "}}", 200, "application/json");
        });
    }
    void TearDown() override
    {
        // The page goes first, and settle() lets its pending work run while the preferences and
        // the server are still there.
        window.reset();
        settle();
        AppPrefs::instance().resetForTesting();
        HomeTestBase::TearDown();
    }

    // Usage and settings come from separate reads, so both must have arrived before a test looks
    // at the page. A test in which either read fails has to mount the page itself, or this wait
    // would run out.
    MechanicsScreen* open()
    {
        auto* page = mount(new MechanicsScreen);
        EXPECT_TRUE(
            waitUntil([page] { return page->usage() && page->content()->findChild<QWidget*>("mechanic-digest"); }));
        settle();
        return page;
    }

    static QWidget* find(MechanicsScreen* page, const QString& name)
    {
        return page->content()->findChild<QWidget*>(name);
    }
    // Gives null when the card or its switch is missing, so the result can serve directly as a
    // condition in a wait.
    static ToggleRow* toggle(MechanicsScreen* page, const QString& key)
    {
        QWidget* card = find(page, "mechanic-" + key);
        return card ? card->findChild<ToggleRow*>("toggle") : nullptr;
    }
    static QString spentUnder(MechanicsScreen* page, const QString& name)
    {
        QWidget* box = find(page, name);
        StyledText* text = box ? box->findChild<StyledText*>("spent") : nullptr;
        return text ? text->text() : QStringLiteral("<none>");
    }

    QJsonObject document;
    QJsonObject usage;
    // The test framework creates a new fixture for each test, so every test starts with a store of
    // its own and no saved settings.
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

TEST_F(MechanicsTest, ShortTokenCounts)
{
    // Below 1000 the number stands as it is, below a million it is rounded to whole thousands, and
    // from there on it gets one decimal. The unit is chosen before rounding, which is why 999999
    // reads "1000 k" and not "1.0 M".
    struct Case {
        qint64 n;
        const char* shown;
    } cases[] = { { 0, "0" }, { 999, "999" }, { 1000, "1 k" }, { 1499, "1 k" }, { 1500, "2 k" }, { 999999, "1000 k" },
        { 1000000, "1.0 M" }, { 1234567, "1.2 M" }, { 25000000, "25.0 M" } };
    for (const Case& c : cases)
        EXPECT_EQ(shortTokens(c.n), c.shown) << c.n;
}

TEST_F(MechanicsTest, SpendingTexts)
{
    // Has to be set before open(), because the page reads usage as soon as it is mounted.
    usage = QJsonObject {
        { "time", figures(3, 0, 61) },
        { "idle", figures(0, 5000, 600) },
        { "tokens", figures(3, 1500, 10) },
        { "fraction", figures(2.9, 1999.7) },
        { "missing", figures(QJsonValue::Undefined, 100) },
        { "bare", figures(1, QJsonValue::Undefined) },
        { "odd", "none" },
    };
    MechanicsScreen* page = open();
    const auto texts = t();
    // Runs decide first: with none, or no figure for them, the text is idle even with 5000 tokens
    // and 600 seconds. Tokens come next and win over time. Without tokens the seconds show as
    // minutes rounded up, so 61 gives "2". Fractional runs are cut, 2.9 to "2". A value that is no
    // object and a key that is absent both count as idle.
    struct Case {
        const char* key;
        QString text;
    } cases[] = {
        { "time", texts->mechanicsSpentTime("3", "2") },
        { "idle", texts->mechanicsIdle() },
        { "tokens", texts->mechanicsSpent("3", "2 k") },
        { "fraction", texts->mechanicsSpent("2", "2 k") },
        { "missing", texts->mechanicsIdle() },
        { "bare", texts->mechanicsSpentTime("1", "0") },
        { "odd", texts->mechanicsIdle() },
        { "absent", texts->mechanicsIdle() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(page->spent(c.key), c.text) << c.key;
}

TEST_F(MechanicsTest, SwitchesAndOtherSpending)
{
    MechanicsScreen* page = open();
    const auto texts = t();
    // Every entry of the section, whatever its type; nothing of another section.
    EXPECT_TRUE(
        toggle(page, "ai_economy") && toggle(page, "digest") && toggle(page, "review") && toggle(page, "plain"));
    EXPECT_FALSE(find(page, "mechanic-chat_voice"));
    EXPECT_TRUE(toggle(page, "digest")->toggle()->isOn());
    // A mechanic without a value shows off and can be switched on.
    ToggleRow* review = toggle(page, "review");
    EXPECT_FALSE(review->toggle()->isOn());
    EXPECT_TRUE(review->isEnabled());
    QTest::mouseClick(review, Qt::LeftButton);
    // The row is looked up again on each try, so the wait does not depend on the same widget
    // surviving the save.
    ASSERT_TRUE(waitUntil([&] { return toggle(page, "review") && toggle(page, "review")->toggle()->isOn(); }));
    // The write carries only the changed key. It is also the last request on this path, so the
    // page has not read the settings again after saving.
    EXPECT_EQ(server.requests("/api/settings").last().json(), QJsonObject({ { "review", true } }));

    // Spending only under mechanics, in the default colour while economy is off.
    EXPECT_EQ(spentUnder(page, "mechanic-digest"), texts->mechanicsSpentTime("3", "2"));
    EXPECT_EQ(spentUnder(page, "mechanic-plain"), "<none>");
    StyledText* line = find(page, "mechanic-digest")->findChild<StyledText*>("spent");
    EXPECT_EQ(line->color(), tokens(line).violet);
    EXPECT_FALSE(find(page, "economyNote"));

    // Everything else: the three fixed lines first, then the other keys that are no mechanic, in the
    // reply's order.
    QWidget* other = find(page, "otherSpending");
    ASSERT_TRUE(other);
    QStringList rows;
    // The pattern needs the hyphen, so it matches the rows and not a name like "otherSpending".
    // mid(6) then cuts the six characters of "other-" and leaves the usage key.
    for (QWidget* row : other->findChildren<QWidget*>(QRegularExpression("^other-")))
        rows << row->objectName().mid(6) + "=" + row->findChild<StyledText*>("label")->text();
    // Growth and alarm have rows although the reply does not mention them, while digest and review
    // are left out as mechanics. A key without a text of its own, such as zeta_job, is shown as it
    // is.
    EXPECT_EQ(rows,
        QStringList({ "chat=" + texts->mechanicsUsageChat(), "growth=" + texts->mechanicsUsageGrowth(),
            "alarm=" + texts->mechanicsUsageAlarm(), "zeta_job=zeta_job", "service=" + texts->mechanicsUsageService(),
            "alpha_job=alpha_job" }));
    // Chat has 5000 tokens but zero runs, so it counts as idle just like growth, which has no
    // figures at all.
    EXPECT_EQ(spentUnder(page, "other-chat"), texts->mechanicsIdle());
    EXPECT_EQ(spentUnder(page, "other-growth"), texts->mechanicsIdle());
    EXPECT_EQ(spentUnder(page, "other-service"), texts->mechanicsSpent("4", "1.2 M"));
}

TEST_F(MechanicsTest, EconomyMode)
{
    MechanicsScreen* page = open();
    QTest::mouseClick(toggle(page, "ai_economy"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return find(page, "economyNote"); }));
    settle();
    auto* card = qobject_cast<GlassCard*>(find(page, "mechanic-ai_economy"));
    ASSERT_TRUE(card);
    auto* plain = qobject_cast<GlassCard*>(find(page, "mechanic-digest"));
    // The digest card serves as the untinted reference. The colour is waited for because it need
    // not have changed yet when the note appears.
    EXPECT_TRUE(waitUntil([&] { return card->borderColor() != plain->borderColor(); })) << "the economy card is tinted";
    auto* note = qobject_cast<StyledText*>(find(page, "economyNote"));
    EXPECT_EQ(note->text(), t()->mechanicsEconomyOn());
    EXPECT_EQ(note->color(), tokens(note).amber);
    StyledText* line = find(page, "mechanic-digest")->findChild<StyledText*>("spent");
    EXPECT_EQ(line->color(), tokens(line).muted);
    // The note follows the economy card directly.
    auto* column = qobject_cast<QBoxLayout*>(page->content()->layout());
    EXPECT_EQ(column->indexOf(note), column->indexOf(card) + 1);
}

TEST_F(MechanicsTest, FailuresStayQuietExceptAWrite)
{
    server.on("GET", "/api/mechanics").reply(Reply::json(QJsonObject { { "error", "down" } }, 500));
    // open() cannot be used here, since it waits for usage that never arrives.
    auto* page = mount(new MechanicsScreen);
    ASSERT_TRUE(waitUntil([&] { return find(page, "mechanic-digest"); }));
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/mechanics").size() == 1; }));
    // The request being counted does not mean its reply has been handled. Settling first keeps the
    // checks for absent things below from passing too early.
    settle();
    EXPECT_FALSE(page->usage());
    EXPECT_FALSE(find(page, "otherSpending"));
    EXPECT_EQ(spentUnder(page, "mechanic-digest"), t()->mechanicsIdle());

    server.on("POST", "/api/settings").reply(Reply::json(QJsonObject { { "error", "down" } }, 500));
    QTest::mouseClick(toggle(page, "plain"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->notSavedOffline(); }));
    ASSERT_TRUE(waitUntil([&] { return !page->isSaving(); }));
    // "plain" has no stored value, so off is the state the switch must return to once the write
    // has failed.
    EXPECT_FALSE(toggle(page, "plain")->toggle()->isOn());
}

TEST_F(MechanicsTest, SettingsThatNeverLoad)
{
    // No answer and nothing on disk: the gap, the indicator and the note.
    server.on("GET", "/api/settings").reply(Reply::json(QJsonObject { { "error", "down" } }, 500));
    auto* page = mount(new MechanicsScreen);
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/settings").size() == 1; }));
    // Usage does arrive here, which shows that it is not enough on its own to build the cards.
    ASSERT_TRUE(waitUntil([page] { return page->usage().has_value(); }));
    settle();
    EXPECT_TRUE(find(page, "mechanicsLoading"));
    EXPECT_TRUE(find(page, "mechanicsNote"));
    EXPECT_FALSE(find(page, "mechanic-digest"));
}

TEST_F(MechanicsTest, ClosedWhileReadsAreHeld)
{
    server.on("GET", "/api/mechanics").reply(Reply::hold());
    server.on("GET", "/api/settings").reply(Reply::hold());
    mount(new MechanicsScreen);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 2; }));
    // Closes the page while both of its reads are still unanswered.
    window.reset();
    settle();
    const QJsonObject answer { { "usage", QJsonObject() } };
    // release() answers one held request at a time and reports whether there was one, so the loop
    // ends when both have been answered with the same document.
    while (server.release(Reply::json(answer)))
        ;
    // The shared settings still take their answer; the closed page asks for nothing more and shows
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return AppPrefs::instance().state() == answer; }));
    settle();
    // One read of usage and one of the settings, both from before the page closed.
    EXPECT_EQ(server.requests().size(), 2);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

} // namespace

// The alarms page over a scripted host that stores alarms and answers the state methods, with the
// fixture server for the alarm texts and the settings upload.
#include "alarm_ctl.h"
#include "alarm_texts.h"
#include "alarm_voices.h"
#include "calendar_projection.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/host_channel.h"
#include "prefs.h"
#include "screens/alarms.h"
#include "screens/zone_picker.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include "app/fake_host.h"
#include "support/signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The fake host listens on this channel, and the tests read the calls made on it back by the same
// name.
const QString kAlarm = QStringLiteral("brisko/alarm");
// The clock stands still at 06:00 on Monday 10 March 2025. The dates in the tests are chosen
// against it: the 9th is yesterday, the 11th tomorrow, and the 13th is far enough off to be shown
// as a weekday.
const QDateTime kNow(QDate(2025, 3, 10), QTime(6, 0));

// Builds the host's stored list from ids alone, with each alarm at 07:00. The other fields are
// left out on purpose, so the screen's own defaults for them apply; { 1, 5 } gives two alarms with
// ids 1 and 5.
QString alarmsJson(const QList<qint64>& ids)
{
    QJsonArray list;
    for (qint64 id : ids)
        list.append(QJsonObject { { "id", id }, { "hour", 7 }, { "minute", 0 } });
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Voices the test decides on: ready or not, plain text or not, rendering into a file or failing.
class ScriptedVoices : public AlarmVoices {
public:
    bool ready = true;
    bool plainText = true;
    // While set, render() fails with this text. The test can change it after the voices are
    // installed, because it is read at each render.
    std::optional<QString> renderFailure;
    // The folder for rendered files, without a trailing slash; render() adds the file name.
    QString renderedPath;
    QList<Line> rendered;

    // Accepts any id and hands it back with the language "en", so the screen's choice of voice
    // never matters here. plainText is read at each call.
    AlarmVoice byId(const QString& id) const override { return { id, QStringLiteral("en"), plainText }; }
    QCoro::Task<bool> isReady(AlarmVoice) override { co_return ready; }
    QCoro::Task<QString> render(Line line, AlarmVoice, QString tag) override
    {
        // The line is recorded before the failure check, so a render that fails still shows up in
        // the list.
        rendered.append(line);
        if (renderFailure)
            throw std::runtime_error(renderFailure->toStdString());
        // With the tag "preview" this gives "<renderedPath>/alarm-preview.wav", the path the
        // preview test expects the host to be asked to play. No file is written.
        co_return renderedPath + QStringLiteral("/alarm-") + tag + QStringLiteral(".wav");
    }
};

// Joins the app side of the message channel to a fake host that stores alarms, fixes the clock and
// the persona, and gives the server routes default replies. Tests call mount() with the host's
// list, act through named widgets, then read the host's calls and the server's requests.
class AlarmsScreenTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        // The screen talks through the app end of the vault while FakeHost answers at the host
        // end, so messages cross a real channel in both directions.
        HostChannel::setMessenger(vault.app);
        AppPrefs::instance().resetForTesting();
        AlarmCtl::setClock([] { return kNow; });
        // A toast stays until its window goes: one that left by itself on a slow run would be gone
        // before the test reads it.
        Toast::setTimeScale(1000);
        // The default document is kept and only the parts the tests depend on are replaced:
        // English for the expected texts, and a user named Anna.
        PersonaDocument document = Persona::defaultDocument();
        QJsonObject persona = document.value("persona").toObject();
        persona.insert("lang", "en");
        persona.insert("name", QJsonObject { { "nom", "Brisk" }, { "gen", "Brisk" } });
        document.insert("persona", persona);
        document.insert("user", QJsonObject { { "name", QJsonObject { { "nom", "Anna" } } }, { "gender", "f" } });
        Persona::instance()._publish(document);

        // The host keeps what it is given and answers its state.
        host.script(
            kAlarm, QStringLiteral("list"), [this](const QVariant&) { return kit::MethodReply::success(stored); });
        // A save replaces what the next "list" returns, as a real host would. The reply is
        // whatever state holds at the time of the call, so a test may set it before or after
        // mounting.
        host.script(kAlarm, QStringLiteral("save"), [this](const QVariant& arguments) {
            stored = arguments.toMap().value("json").toString();
            return kit::MethodReply::success(state);
        });
        host.script(
            kAlarm, QStringLiteral("info"), [this](const QVariant&) { return kit::MethodReply::success(state); });
        // The day's phrase is dated the same day as the fixed clock. mount() waits for it to
        // arrive, so a test that holds this reply back can't use mount().
        server.on("GET", "/api/alarm")
            .reply(Reply::json(QJsonObject { { "date", "2025-03-10" },
                { "phrase", QJsonObject { { "en", QJsonObject { { "text", "Rise and shine, Anna." } } } } } }));
        server.on("POST", "/api/settings").reply(Reply::json(QJsonObject { { "current", QJsonObject {} } }));
    }
    void TearDown() override
    {
        // The window goes first, so the screen is destroyed while the messenger, clock and persona
        // it works with are still in place. The shared state is put back after that, for the next
        // test.
        window.reset();
        AlarmVoices::install(nullptr);
        AlarmCtl::setClock({});
        AppPrefs::instance().resetForTesting();
        Persona::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        Toast::setTimeScale(1);
        SignedInTest::TearDown();
    }

    // Shows the screen over the given host list and returns it once both the list and the phrase
    // are there. The window owns the screen, and a second call replaces the window, so pointers
    // from an earlier mount are dead afterwards.
    AlarmsScreen* mount(const QString& json, const AppTokens* set = nullptr)
    {
        // Must be set before the screen is created, since the screen asks the host for its list
        // while loading.
        stored = json;
        window = std::make_unique<QWidget>();
        window->resize(1440, 900);
        if (set) {
            // The theme is applied before the screen is built, so its parts are created with the
            // right colours. Without a set, the current theme stays.
            applyTheme(buildTheme(*set));
            window->setAutoFillBackground(true);
        }
        auto* screen = new AlarmsScreen(window.get());
        screen->setGeometry(window->rect());
        window->show();
        EXPECT_TRUE(waitUntil([screen] { return screen->isLoaded(); }, 5000));
        // Waited for separately from isLoaded(), because the phrase comes from the server and the
        // list from the host. A timeout here marks the test as failed but still returns the
        // screen.
        EXPECT_TRUE(waitUntil([screen] { return !screen->phrase().isEmpty(); }, 5000));
        return screen;
    }

    // Finds a live part by object name. A null root gives null, so a lookup inside a missing card
    // yields null and doesn't crash.
    template <typename T> static T* in(QWidget* root, const QString& name)
    {
        // Parts drawn over go later; only the live ones count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return root ? root->findChild<T*>(name) : nullptr;
    }
    // The index is the position in the list, not the alarm's id. Look the card up again after an
    // edit, as the tests do, because a redraw may have replaced it.
    static QWidget* card(AlarmsScreen* screen, int index)
    {
        // Without this a card already marked for deletion could be found in place of the one drawn
        // after it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen->findChild<QWidget*>(QStringLiteral("alarm%1").arg(index));
    }
    // The bodies of the uploads in the order they reached the server. Other requests to the same
    // path are left out, so the size can be compared with the number of edits.
    QList<QJsonObject> settingsPosts() const
    {
        QList<QJsonObject> bodies;
        for (const Request& request : server.requests(QStringLiteral("/api/settings")))
            if (request.method == "POST")
                bodies.append(request.json());
        return bodies;
    }
    // Empty when no toast is up, so it can be polled until the expected text appears.
    QString toastText() const
    {
        Toast* shown = currentToast(window.get());
        return shown ? shown->textView()->text() : QString();
    }

    FakeHost host { vault.host, { kAlarm } };
    QVariant stored;
    // The answer to both "info" and "save". It holds what the host knows about the schedule, such
    // as "next_at" in milliseconds since the epoch.
    QVariantMap state;
    // Declared after host, so it is destroyed before it even if TearDown() hasn't emptied it.
    std::unique_ptr<QWidget> window;
};

TEST_F(AlarmsScreenTest, LoadsTheHostsListAndTodaysPhrase)
{
    state = { { "next_at", QDateTime(QDate(2025, 3, 11), QTime(7, 30)).toMSecsSinceEpoch() } };
    AlarmsScreen* screen = mount(alarmsJson({ 1, 5 }));
    const QStringList asked = host.methods(kAlarm);
    ASSERT_GE(asked.size(), 3);
    EXPECT_EQ(asked.mid(0, 2), (QStringList { "list", "info" }));
    // The index is at least 2 when "voice" comes after the first two calls. A missing call gives
    // -1, which fails the check as well.
    EXPECT_GT(asked.indexOf("voice"), 1) << "one after the other";
    EXPECT_EQ(screen->items().size(), 2);
    EXPECT_EQ(screen->voiceId(), QStringLiteral("irina"));
    EXPECT_EQ(screen->phrase(), QStringLiteral("Rise and shine, Anna."));
    // The host reports 07:30 on the 11th, one day after the fixed clock, which makes it
    // "tomorrow".
    EXPECT_EQ(in<StyledText>(screen, "next")->text(), QStringLiteral("Next: tomorrow at 07:30"));
    EXPECT_EQ(in<StyledText>(card(screen, 0), "phrase")->text(), QStringLiteral("Rise and shine, Anna."));
    EXPECT_TRUE(AlarmTexts::cached()) << "the reply is kept for a morning offline";
}

TEST_F(AlarmsScreenTest, EachEditSavesToTheHostThenUploads)
{
    AlarmsScreen* screen = mount(alarmsJson({ 1, 5 }));
    in<QPushButton>(screen, "add")->click();
    ASSERT_EQ(screen->items().size(), 3);
    const AlarmItem& added = screen->items()[2];
    // The new id is one above the highest, not the count plus one: ids 1 and 5 give 6, where
    // counting would give 3.
    EXPECT_EQ(added.id, 6);
    EXPECT_EQ(added.time(), QStringLiteral("07:30"));
    EXPECT_EQ(added.days, (std::set<int> { 0, 1, 2, 3, 4, 5, 6 }));
    EXPECT_TRUE(added.enabled);
    EXPECT_FALSE(added.timezone || added.skip || added.date || added.text || added.textOnly);

    // The upload is the last step of an edit, so once it has arrived the save must already be
    // among the host's calls.
    ASSERT_TRUE(waitUntil([this] { return settingsPosts().size() == 1; }, 5000));
    const QList<FakeHost::Call> saves = host.callsTo(kAlarm, QStringLiteral("save"));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].arguments.toMap().value("localEdit"), QVariant(true));
    // The host must get exactly what the screen holds, in the same serialised form, so a reload
    // brings back the same list.
    EXPECT_EQ(saves[0].arguments.toMap().value("json").toString(), AlarmItem::listJson(screen->items()));
    EXPECT_EQ(settingsPosts()[0].value("alarms").toArray().size(), 3);

    // The switch: one more save and one more upload.
    in<QAbstractButton>(card(screen, 0), "enabled")->click();
    // The stored alarm has no "enabled" field and starts switched on, so one click turns it off.
    EXPECT_FALSE(screen->items()[0].enabled);
    ASSERT_TRUE(waitUntil([this] { return settingsPosts().size() == 2; }, 5000));
    EXPECT_EQ(host.callsTo(kAlarm, QStringLiteral("save")).size(), 2);
    // An upload carries the whole list, so the changed alarm is found at its place in the second
    // body.
    EXPECT_EQ(settingsPosts()[1].value("alarms").toArray()[0].toObject().value("enabled"), QJsonValue(false));
}

// Mounts lists of twelve, one and two alarms in turn, to check both ends of the allowed count and
// then a deletion between them.
TEST_F(AlarmsScreenTest, AddAndDeleteFollowTheCount)
{
    QList<qint64> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append(i);
    AlarmsScreen* full = mount(alarmsJson(twelve));
    EXPECT_FALSE(in<QPushButton>(full, "add")) << "at most twelve";
    EXPECT_TRUE(in<QWidget>(card(full, 0), "delete"));
    EXPECT_EQ(in<QWidget>(card(full, 0), "delete")->accessibleName(), t()->alarmsDelete());

    AlarmsScreen* one = mount(alarmsJson({ 3 }));
    EXPECT_TRUE(in<QPushButton>(one, "add"));
    EXPECT_FALSE(in<QWidget>(card(one, 0), "delete")) << "never the last one";

    AlarmsScreen* two = mount(alarmsJson({ 3, 4 }));
    // The card at index 1 holds id 4, so id 3 must be the one left.
    in<QAbstractButton>(card(two, 1), "delete")->click();
    ASSERT_EQ(two->items().size(), 1);
    EXPECT_EQ(two->items()[0].id, 3);
}

TEST_F(AlarmsScreenTest, EditsClearWhatTheyInvalidate)
{
    // The first alarm is a one-time one with a date and an "at"; the second is off and has an "at"
    // and a zone of its own. Each edit below must clear some of these fields.
    AlarmsScreen* screen = mount(QStringLiteral(R"([
        {"id":1,"hour":6,"minute":0,"date":"2025-03-12","at":"x"},
        {"id":2,"hour":8,"minute":15,"enabled":false,"at":"y","timezone":"Europe/Berlin"}])"));
    ASSERT_TRUE(in<StyledText>(card(screen, 0), "once"));
    EXPECT_EQ(in<StyledText>(card(screen, 0), "once")->text(), QStringLiteral("Once — 12 марта"));

    // A day chip on a one-time alarm: no date, no "at", no once line.
    in<QAbstractButton>(card(screen, 0), "day2")->click();
    EXPECT_FALSE(screen->items()[0].date);
    EXPECT_FALSE(screen->items()[0].at);
    // The number in the chip's name is the value stored in days. The alarm had no days before, so
    // the set holds 2 and nothing else.
    EXPECT_EQ(screen->items()[0].days, std::set<int> { 2 });
    EXPECT_FALSE(in<StyledText>(card(screen, 0), "once"));

    // A new time for an alarm that was off turns it on.
    screen->setTime(1, QTime(9, 45));
    EXPECT_TRUE(screen->items()[1].enabled);
    EXPECT_EQ(screen->items()[1].time(), QStringLiteral("09:45"));
    EXPECT_FALSE(screen->items()[1].at);

    // The zone picker's empty answer: the device's zone.
    EXPECT_EQ(
        in<TextLink>(card(screen, 1), "zone")->labelText()->text(), calendarZoneLabel(QStringLiteral("Europe/Berlin")));
    bool picked = false;
    // The screen and the flag are parameters and not captures, because a coroutine keeps its
    // parameters in its own frame while captures stay in the lambda object. The flag is a
    // reference, so picked has to outlive the task.
    auto run = [](AlarmsScreen* s, bool& done) -> QCoro::Task<void> {
        co_await s->_pickZone(1);
        done = true;
    };
    // The task starts at once and stays suspended until the dialog is answered, so the test can go
    // on to find the dialog and click in it.
    auto task = run(screen, picked);
    ZonePickerDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = window->findChild<ZonePickerDialog*>()) != nullptr; }, 5000));
    dialog->deviceButton()->click();
    ASSERT_TRUE(waitUntil([&] { return picked; }, 5000));
    EXPECT_FALSE(screen->items()[1].timezone);
    EXPECT_EQ(in<TextLink>(card(screen, 1), "zone")->labelText()->text(), QStringLiteral("Device time zone"));
}

TEST_F(AlarmsScreenTest, TheNextAlarmAndTheSkipLine)
{
    struct Next {
        const char* name;
        QVariant at;
        QString text;
    };
    // The texts depend on the fixed clock: 06:05 on the 10th is five minutes ahead, the 11th is
    // the next day, and the 13th is three days off and so named by its weekday.
    const Next nexts[] = {
        { "missing", QVariant(), "No alarm set" },
        { "not a number", QStringLiteral("soon"), "No alarm set" },
        { "today", QDateTime(QDate(2025, 3, 10), QTime(6, 5)).toMSecsSinceEpoch(), "Next: today at 06:05" },
        { "tomorrow", QDateTime(QDate(2025, 3, 11), QTime(7, 30)).toMSecsSinceEpoch(), "Next: tomorrow at 07:30" },
        { "later: the weekday", QDateTime(QDate(2025, 3, 13), QTime(7, 0)).toMSecsSinceEpoch(),
            "Next: Thursday at 07:00" },
    };
    for (const Next& n : nexts) {
        QVariantMap info;
        // An invalid value stands for a missing key, which is a different input from a key that
        // holds something unusable, as in the second row.
        if (n.at.isValid())
            info.insert("next_at", n.at);
        EXPECT_EQ(AlarmsScreen::_next(info), n.text) << n.name;
    }

    // The clock is at the 10th, so the first skip has passed and the second is for today.
    AlarmsScreen* screen = mount(QStringLiteral(R"([
        {"id":1,"hour":6,"minute":0,"skip":"2025-03-09"},
        {"id":2,"hour":7,"minute":0,"skip":"2025-03-10"}])"));
    EXPECT_FALSE(in<StyledText>(card(screen, 0), "skipping")) << "a skip of yesterday";
    ASSERT_TRUE(in<StyledText>(card(screen, 1), "skipping"));
    EXPECT_EQ(in<StyledText>(card(screen, 1), "skipping")->text(), QStringLiteral("Skipping 10 марта"));
    in<TextLink>(card(screen, 1), "dontSkip")->click();
    EXPECT_FALSE(screen->items()[1].skip);
    EXPECT_FALSE(in<StyledText>(card(screen, 1), "skipping"));

    // The week starts on Monday, so index 0 in an alarm's days is Monday and 6 is Sunday.
    EXPECT_EQ(AlarmsScreen::_dayNames(), (QStringList { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" }));
    // Text that can't be read as a date comes back unchanged.
    EXPECT_EQ(AlarmsScreen::_dm(QStringLiteral("not a date")), QStringLiteral("not a date"));
}

TEST_F(AlarmsScreenTest, OwnWordsAreCleanedAndSaved)
{
    struct Case {
        QString typed;
        QString kept;
    };
    // One character to the reader but two UTF-16 units in a QString. Cutting by units could split
    // it.
    const QString emoji = QStringLiteral("😀");
    // Runs of white space become one space and the ends are trimmed; then 300 characters are kept.
    // In the third row 299 letters and the emoji make 300, so "bc" is dropped, though the kept
    // string is 301 units long.
    const Case cases[] = {
        { "  Don't   forget\nthe laptop ", "Don't forget the laptop" },
        { QString(350, QLatin1Char('a')), QString(300, QLatin1Char('a')) },
        { QString(299, QLatin1Char('a')) + emoji + "bc", QString(299, QLatin1Char('a')) + emoji },
        { " \n\t ", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlarmsScreen::_cleanText(c.typed), c.kept) << c.typed.left(20).toStdString();

    AlarmsScreen* screen = mount(QStringLiteral(R"([{"id":1,"hour":6,"minute":0,"text":"old","text_only":true}])"));
    EXPECT_EQ(in<StyledText>(card(screen, 0), "ownText")->text(), QStringLiteral("old"));
    EXPECT_FALSE(in<StyledText>(card(screen, 0), "phrase")) << "text-only hides the phrase";

    // Through the sheet: type, done.
    bool closed = false;
    auto run = [](AlarmsScreen* s, bool& done) -> QCoro::Task<void> {
        co_await s->_editText(0);
        done = true;
    };
    auto task = run(screen, closed);
    QPlainTextEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = window->findChild<QPlainTextEdit*>("ownWords")) != nullptr; }, 5000));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("old"));
    // The field's limit counts an emoji once and never cuts it in half.
    const QString full = QString(299, QLatin1Char('a')) + emoji;
    field->setPlainText(full + "bc");
    EXPECT_EQ(field->toPlainText(), full);
    // Under the limit, so the field keeps the text as typed. The white space is cleaned when the
    // sheet is finished, which the check on the saved item shows.
    field->setPlainText(QStringLiteral("  Don't   forget\nthe laptop "));
    window->findChild<QPushButton*>("done")->click();
    ASSERT_TRUE(waitUntil([&] { return closed; }, 5000));
    EXPECT_EQ(screen->items()[0].text, QStringLiteral("Don't forget the laptop"));
    EXPECT_TRUE(screen->items()[0].textOnly);
    ASSERT_TRUE(waitUntil([this] { return settingsPosts().size() == 1; }, 5000));

    // Cleared: no text, and text-only goes with it.
    screen->setOwnWords(0, QStringLiteral("   "), true);
    EXPECT_FALSE(screen->items()[0].text);
    EXPECT_FALSE(screen->items()[0].textOnly);
    EXPECT_TRUE(in<StyledText>(card(screen, 0), "phrase"));
    ASSERT_TRUE(waitUntil([this] { return settingsPosts().size() == 2; }, 5000));
    // Two edits make two saves in all, so opening the sheet and typing in it cost none.
    EXPECT_EQ(host.callsTo(kAlarm, QStringLiteral("save")).size(), 2);
}

TEST_F(AlarmsScreenTest, PreviewSpeaksOrPlaysAndShowsAFailure)
{
    // Stand-in voices (never ready) and a line without phonemes: the host speaks it.
    AlarmsScreen* screen = mount(alarmsJson({ 1 }));
    in<QPushButton>(screen, "listen")->click();
    // Both conditions are needed. previewing() alone may be false before the preview has begun,
    // and the host's call can arrive while the preview is still running.
    ASSERT_TRUE(waitUntil([&] { return !screen->previewing() && !host.callsTo(kAlarm, "speak").isEmpty(); }, 5000));
    EXPECT_EQ(host.callsTo(kAlarm, "speak")[0].arguments.toMap(),
        (QVariantMap { { "text", "Rise and shine, Anna." }, { "lang", "en" }, { "volume", 1.0 } }));
    EXPECT_TRUE(in<QPushButton>(screen, "listen")->isEnabled());

    // A ready plain-text voice renders the line and the host plays the file.
    auto voices = std::make_shared<ScriptedVoices>();
    voices->renderedPath = home.path();
    AlarmVoices::install(voices);
    in<QPushButton>(screen, "listen")->click();
    // Until the preview has ended, Listen is disabled and takes no click.
    ASSERT_TRUE(waitUntil([&] { return !screen->previewing() && !host.callsTo(kAlarm, "playFile").isEmpty(); }, 5000));
    EXPECT_EQ(host.callsTo(kAlarm, "playFile")[0].arguments.toMap(),
        (QVariantMap { { "path", home.path() + "/alarm-preview.wav" }, { "volume", 1.0 } }));
    // value(0) gives an empty line if nothing was rendered, so the check fails cleanly and doesn't
    // read past the list.
    EXPECT_EQ(voices->rendered.value(0).text, QStringLiteral("Rise and shine, Anna."));
    EXPECT_FALSE(in<StyledText>(screen, "error"));

    // A failure: its text in rose, Listen enabled again.
    voices->renderFailure = QStringLiteral("The voice couldn't read the phrase");
    in<QPushButton>(screen, "listen")->click();
    ASSERT_TRUE(waitUntil([&] { return in<StyledText>(screen, "error") != nullptr; }, 5000));
    EXPECT_EQ(in<StyledText>(screen, "error")->text(), *voices->renderFailure);
    EXPECT_EQ(in<StyledText>(screen, "error")->color(), tokens(screen).rose);
    EXPECT_FALSE(screen->previewing());
    EXPECT_TRUE(in<QPushButton>(screen, "listen")->isEnabled());
}

TEST_F(AlarmsScreenTest, TestRingToastsWhatTheHostSays)
{
    // The peek reply decides whether the test ring is asked for at all; the testIn reply decides
    // what the user is told about it.
    struct Case {
        const char* name;
        QVariantMap peek;
        QVariantMap testIn;
        QString toast;
        bool asksTest;
    };
    const Case cases[] = {
        { "notifications off", { { "notifications", false } }, {},
            "Allow notifications so the alarm can ring when your phone is locked", false },
        { "not scheduled", {}, { { "test_scheduled", false } },
            "Could not schedule the test alarm. Check your Android permissions.", true },
        { "scheduled", {}, { { "test_scheduled", true }, { "next_at", 1 } },
            "It'll ring in a minute — you can lock the screen", true },
    };
    for (const Case& c : cases) {
        // Calls from the previous case would otherwise count as this case's "testIn".
        host.calls.clear();
        host.answer(kAlarm, QStringLiteral("peek"), c.peek);
        host.answer(kAlarm, QStringLiteral("testIn"), c.testIn);
        AlarmsScreen* screen = mount(alarmsJson({ 1 }));
        in<QPushButton>(screen, "test")->click();
        ASSERT_TRUE(waitUntil([&] { return toastText() == c.toast; }, 5000)) << c.name;
        EXPECT_EQ(host.callsTo(kAlarm, "testIn").isEmpty(), !c.asksTest) << c.name;
        // The screen keeps the host's latest answer: the reply to "testIn" if that was asked, else
        // the one to "peek".
        EXPECT_EQ(screen->info(), c.asksTest ? c.testIn : c.peek) << c.name;
        if (!c.asksTest) {
            ASSERT_TRUE(in<StyledText>(screen, "warningText")) << c.name;
            EXPECT_EQ(in<StyledText>(screen, "warningText")->text(), c.toast);
        }
    }
}

TEST_F(AlarmsScreenTest, ClosedWhileTheTextsAreLoading)
{
    // The reply is held back so that the request is still open when the window closes. mount()
    // would wait for the phrase until it timed out, so the screen is built by hand.
    server.on("GET", "/api/alarm").reply(Reply::hold());
    stored = alarmsJson({ 1 });
    window = std::make_unique<QWidget>();
    QPointer<AlarmsScreen> screen = new AlarmsScreen(window.get());
    window->show();
    ASSERT_TRUE(waitUntil([this] { return !server.requests(QStringLiteral("/api/alarm")).isEmpty(); }, 5000));
    // Deletes the screen with its window; the QPointer turns null, which proves that nothing kept
    // it alive.
    window.reset();
    EXPECT_FALSE(screen);
    // The reply now arrives for a screen that is gone. The wait after it runs the event loop for
    // 100 ms, so a late use of the screen would show up inside this test.
    server.release(Reply::json(QJsonObject { { "date", "2025-03-10" } }));
    waitUntil([] { return false; }, 100);
}

// Both themes at 1440×900, kept in the temp folder to be looked at.
TEST_F(AlarmsScreenTest, Screenshot)
{
    state
        = { { "next_at", QDateTime(QDate(2025, 3, 11), QTime(7, 30)).toMSecsSinceEpoch() }, { "full_screen", false } };
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        AlarmsScreen* screen = mount(QStringLiteral(R"([
            {"id":1,"hour":7,"minute":0,"days":[0,1,2,3,4]},
            {"id":2,"hour":9,"minute":30,"days":[5,6],"skip":"2025-03-15","timezone":"Europe/Moscow","text":"Don't forget the laptop"},
            {"id":3,"hour":6,"minute":15,"enabled":false,"date":"2025-03-12","text":"Flight at ten","text_only":true}])"),
            set);
        waitUntil([] { return false; }, 200);
        const QString name = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        const QImage shot = window->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        shot.save(QDir::temp().filePath(QStringLiteral("dorvo-alarms-%1.png").arg(name)));
        // The list may be longer than the window, so a second picture is taken from the lower end
        // of the page.
        QScrollBar* bar = screen->page()->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        waitUntil([] { return false; }, 100);
        window->grab().toImage().save(QDir::temp().filePath(QStringLiteral("dorvo-alarms-%1-end.png").arg(name)));
        // The skip is for the 15th, still ahead of the fixed clock, so its line must be shown.
        EXPECT_TRUE(in<StyledText>(card(screen, 1), "skipping"));
    }
    // The theme isn't tied to the window, so the light one is put back after the dark pass.
    applyTheme(buildTheme(AppTokens::light));
}

} // namespace

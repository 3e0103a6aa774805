/*
 * Runs the app's settings object against a local fixture server, a fake host and an in-memory
 * store, and checks what it posts, which host calls it makes and which state it publishes. The
 * fixture signs a session in first and then serves a settings document built from two of its
 * members, so a test shapes the server by changing those before it calls load, apply or set.
 * Values flow from the server document into the preferences, and from there to the chat voice
 * object, the host channels and the focus callback. The objects under test are singletons, so each
 * test has to start and end with a reset. The last tests check separately the helper that lets
 * several callers wait on one running task.
 */
#include "alarm_item.h"
#include "api.h"
#include "appearance.h"
#include "base/app_paths.h"
#include "base/shared_run.h"
#include "chat_voice.h"
#include "platform/caps.h"
#include "platform/host_channel.h"
#include "prefs.h"
#include "sovel_session.h"

#include "app/fake_host.h"
#include "support/await.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"
#include "support/memory_store.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const QString kAlarm = QStringLiteral("brisko/alarm");
const QString kAssist = QStringLiteral("brisko/assist");
const QString kWidget = QStringLiteral("brisko/widget");

// Malformed JSON and a top-level array both give an empty object here, so a typo in a test literal
// shows up as missing keys and not as a parse error.
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The certificate, the origin and the support folder are in place before the singletons
        // are reset and used, so that no request or file access of the test goes to a real
        // location.
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        HostChannel::setMessenger(vault.app);
        HostChannel::setMessenger(vault.app);
        AppPrefs::instance().resetForTesting();
        // The fixture keeps its own reference to the store, which lets a test read the written
        // values and switch failures on while the preferences are using it.
        AppPrefs::instance().setStore(store);
        ChatVoice::instance().resetForTesting();

        server.on("GET", "/_native/session").reply(Reply::json(QJsonObject { { "ok", true } }));
        // The record has to be in the vault before restore() runs, as the token is expected to
        // come out of it. If the assertion below fails, GoogleTest skips the test body, so no test
        // runs signed out.
        vault.record = FakeVault::sessionRecord(QStringLiteral("tok-1"));
        await(SovelSession::instance().restore());
        ASSERT_TRUE(SovelSession::instance().token());

        // The settings service: POST merges the body into "current" and answers the whole document.
        server.on("GET", "/api/settings").handle([this](const Request&) { return Reply::json(document()); });
        server.on("POST", "/api/settings").handle([this](const Request& request) {
            const QJsonObject body = request.json();
            // The merge is by top-level key: with {"chat_voice": true} in force, a POST of
            // {"wake_word": false} leaves both keys. A nested value such as the alarm list is
            // replaced whole.
            for (auto it = body.begin(); it != body.end(); ++it)
                current.insert(it.key(), it.value());
            return Reply::json(document());
        });
    }

    void TearDown() override
    {
        // The messenger points into the vault, a member of this fixture, while the singletons live
        // on after the test. Both have to be let go here, before the members are destroyed.
        AppPrefs::instance().resetForTesting();
        ChatVoice::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        setAppSupportDirForTesting({});
    }

    // Builds the answer afresh from the members at the time of the call, so a test can change the
    // server's state between two requests, and can compare the published state with the same
    // function.
    QJsonObject document() const
    {
        QJsonObject doc { { "current", current },
            { "registry", QJsonArray { QJsonObject { { "key", "chat_voice" } } } } };
        // No list at all and an empty list are different answers: without a value the key "stored"
        // is left out of the document.
        if (stored)
            doc.insert("stored", *stored);
        return doc;
    }

    QString support(const QString& name) const { return appSupportDir() + QLatin1Char('/') + name; }

    void writeSupport(const QString& name, const QByteArray& content)
    {
        // The file is flushed and closed when it goes out of scope, so the content is on disk when
        // the caller starts a load. The assertion leaves only this helper, but still marks the
        // test as failed.
        QFile file(support(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QList<QJsonObject> posted(const QString& path = QStringLiteral("/api/settings")) const
    {
        QList<QJsonObject> bodies;
        // GET and POST share the path, so the method has to be checked to keep the loads out of
        // the result.
        for (const Request& request : server.requests(path))
            if (request.method == "POST")
                bodies.append(request.json());
        return bodies;
    }

    int gets() const
    {
        int count = 0;
        // The comparison adds 1 for a GET and 0 for a POST.
        for (const Request& request : server.requests(QStringLiteral("/api/settings")))
            count += request.method == "GET";
        return count;
    }

    // Flattens the calls to "channel method" texts, so that one list comparison covers their
    // order, their number and the absence of extra calls.
    QStringList hostCalls() const
    {
        QStringList names;
        for (const FakeHost::Call& call : host.calls)
            names.append(call.channel + QLatin1Char(' ') + call.method);
        return names;
    }

    // Lets replies that nobody awaits (a stop sent without waiting) arrive.
    void settle()
    {
        // The condition never holds, so the wait always lasts its full timeout. Tests use this
        // before they assert that something did not happen.
        waitUntil([] { return false; }, 50);
    }

    TempHome home;
    FixtureServer server;
    // The declaration order matters from here: the vault takes the address of owner, and the host
    // is built on vault.host. Destruction runs the other way, so the host goes before the vault it
    // uses.
    QObject owner;
    FakeVault vault { &owner };
    FakeHost host { vault.host, { kAlarm, kAssist, kWidget } };
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    // The values in force on the fixture server, changed by its POST handler or directly by a
    // test.
    QJsonObject current;
    // The names of keys the server already holds a stored value for. It decides which legacy
    // values may still move.
    std::optional<QJsonArray> stored;
};

// ---- Moving values of older versions into the server document ----

struct MigrationCase {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores
    // and must be unique within the list.
    const char* name;
    // Without a list no key counts as stored, and a legacy value may move for each of them.
    std::optional<QJsonArray> stored;
    // Raw bytes and not an object, so that a case can hold text that is not JSON. Without a value
    // the file is not created.
    std::optional<QByteArray> chatVoiceFile;
    std::optional<QByteArray> prefsFile;
    std::optional<QJsonObject> moved; // none: nothing is posted
};

// PrefsTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MigrationTest : public PrefsTest, public ::testing::WithParamInterface<MigrationCase> { };

// One load() has to read the legacy files, leave out the keys the server has stored, and send what
// remains in a single POST.
TEST_P(MigrationTest, MovesOnlyKeysWithAValueThatThisPlatformShows)
{
    const MigrationCase& c = GetParam();
    stored = c.stored;
    if (c.chatVoiceFile)
        writeSupport(QStringLiteral("chat_voice.json"), *c.chatVoiceFile);
    if (c.prefsFile)
        writeSupport(QStringLiteral("prefs.json"), *c.prefsFile);
    // A host holding alarms, a voice and a lock-screen flag: none of them is shown here, so none moves.
    host.answer(kAlarm, QStringLiteral("list"), QStringLiteral(R"([{"id":1,"hour":7,"minute":0}])"));
    host.answer(kAlarm, QStringLiteral("voice"), QStringLiteral("anna"));
    host.answer(kWidget, QStringLiteral("lockEnabled"), false);

    // The files and host answers must be ready by now, because the migration happens inside this
    // load.
    await(AppPrefs::instance().load());

    const QList<QJsonObject> bodies = posted();
    if (c.moved) {
        ASSERT_EQ(bodies.size(), 1);
        EXPECT_EQ(bodies[0], *c.moved);
        // The server's merged answer must have become the current state, so the moved values are
        // in force without a second load.
        for (auto it = c.moved->begin(); it != c.moved->end(); ++it)
            EXPECT_EQ(AppPrefs::instance().current().value(it.key()), it.value()) << qPrintable(it.key());
    } else {
        EXPECT_TRUE(bodies.isEmpty());
    }
    // Checks that the host was not even asked: its answers above are valid, so a read could
    // otherwise pass unnoticed.
    EXPECT_TRUE(host.callsTo(kAlarm, QStringLiteral("list")).isEmpty());
    EXPECT_TRUE(host.callsTo(kAlarm, QStringLiteral("voice")).isEmpty());
    EXPECT_TRUE(host.callsTo(kWidget, QStringLiteral("lockEnabled")).isEmpty());
    // The legacy files are only ever read.
    if (c.chatVoiceFile) {
        // The bytes are compared and not the parsed values, so rewriting the file in another
        // format would fail too.
        QFile file(support(QStringLiteral("chat_voice.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), *c.chatVoiceFile);
    }
}

// A value moves only if it has the right type and its key is not stored. "on" must be a real
// boolean, so "yes" is left behind, and "other" is no known engine. In StoredKeyStays the server
// has chat_voice, so {"on": false} stays and only {"dictation": "giga"} is posted. A file that is
// not JSON, or whose top level is an array, counts as having no values.
INSTANTIATE_TEST_SUITE_P(Legacy, MigrationTest,
    ::testing::Values(MigrationCase { "NoStoredList", std::nullopt, R"({"on": true})", R"({"dictation": "google"})",
                          object(R"({"chat_voice": true, "dictation": "google"})") },
        MigrationCase {
            "TextOnAndOtherEngine", std::nullopt, R"({"on": "yes"})", R"({"dictation": "other"})", std::nullopt },
        MigrationCase { "StoredKeyStays", QJsonArray { "chat_voice" }, R"({"on": false})", R"({"dictation": "giga"})",
            object(R"({"dictation": "giga"})") },
        MigrationCase { "EverythingStored", QJsonArray { "chat_voice", "dictation" }, R"({"on": true})",
            R"({"dictation": "giga"})", std::nullopt },
        MigrationCase { "UnreadableFiles", std::nullopt, "not json", "[\"giga\"]", std::nullopt },
        MigrationCase { "NoFiles", std::nullopt, std::nullopt, std::nullopt, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Bringing the device in line with the settings ----

struct ApplyCase {
    const char* name;
    QByteArray settings;
    // Runs after SetUp and before apply(), and gets the support folder so that it can place files
    // there. It may be left empty.
    std::function<void(FakeHost&, const QString& supportDir)> arrange;
    // The list is compared exactly, so an empty one states that the setting causes no host call.
    QStringList calls; // every host call, in order
    // For a look at the arguments, which the list of calls does not hold. The default keeps most
    // cases free of it.
    std::function<void(const FakeHost&)> check = {};
};

class ApplyTest : public PrefsTest, public ::testing::WithParamInterface<ApplyCase> { };

// Puts the four model files into place. With them a wake word that is switched on goes on to
// wakeStart; without them the sequence ends after wakeRunning.
void makeWakeModel(const QString& supportDir)
{
    // Opening a file for writing does not create its folder, so the folder has to come first.
    QDir().mkpath(supportDir + QStringLiteral("/kws-ru"));
    const std::pair<const char*, qint64> files[] = {
        { "encoder.int8.onnx", 26214060 },
        { "decoder.onnx", 2093080 },
        { "joiner.int8.onnx", 259417 },
        { "tokens.txt", 6388 },
    };
    for (const auto& [name, size] : files) {
        QFile file(supportDir + QStringLiteral("/kws-ru/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size)); // sparse: no real bytes written
    }
}

// The same alarm as id 1, 7:05, days 1 and 3, but with its keys in another order and the days
// unsorted and doubled. A comparison of the raw text would see a difference; one made after both
// sides are normalised, with [3,1,1] turned into [1,3], does not.
const QString kHostList = QStringLiteral(R"([{"minute":5,"hour":7,"id":1,"days":[3,1,1]}])");

// Checks that apply() reads the host's value first and writes only if it differs from the setting.
// The document is passed in directly, so the server plays no part.
TEST_P(ApplyTest, TouchesOnlyWhatDiffers)
{
    const ApplyCase& c = GetParam();
    if (c.arrange)
        c.arrange(host, appSupportDir());
    await(AppPrefs::instance().apply(object(c.settings)));
    EXPECT_EQ(hostCalls(), c.calls);
    if (c.check)
        c.check(host);
}

// The expected calls also fix the order wake word, voice, lock screen, alarms. A wake word error
// is dropped and the voice is still handled, whereas a voice error ends the whole run. A host that
// gives no answer counts as holding the default: the voice "irina" and a lock screen that is on,
// so these need no write. A setting of the wrong type, such as "true" in quotes, causes no call.
INSTANTIATE_TEST_SUITE_P(Keys, ApplyTest,
    ::testing::Values(ApplyCase { "WakeWordAsText", R"({"wake_word": "true"})", {}, {} },
        ApplyCase { "WakeWordWithoutModel", R"({"wake_word": true})", {}, { "brisko/assist wakeRunning" } },
        ApplyCase { "WakeWordStarts", R"({"wake_word": true})",
            [](FakeHost&, const QString& dir) { makeWakeModel(dir); },
            { "brisko/assist wakeRunning", "brisko/assist wakeStart" } },
        ApplyCase { "WakeWordAlreadyRunning", R"({"wake_word": true})",
            [](FakeHost& h, const QString& dir) {
                // The model is complete here, so the missing wakeStart can only come from the
                // host's answer that it is already running.
                makeWakeModel(dir);
                h.answer(kAssist, "wakeRunning", true);
            },
            { "brisko/assist wakeRunning" } },
        ApplyCase { "WakeWordStops", R"({"wake_word": false})",
            [](FakeHost& h, const QString&) { h.answer(kAssist, "wakeRunning", true); },
            { "brisko/assist wakeRunning", "brisko/assist wakeStop" } },
        ApplyCase { "WakeWordErrorIsDropped", R"({"wake_word": true, "voice": "irina"})",
            [](FakeHost& h, const QString&) { h.fail(kAssist, "wakeRunning"); },
            { "brisko/assist wakeRunning", "brisko/alarm voice" } },
        ApplyCase { "VoiceDiffers", R"({"voice": "anna"})", {}, { "brisko/alarm voice", "brisko/alarm setVoice" },
            [](const FakeHost& h) {
                // value(0) gives an empty call if there was none, so a missing call fails the
                // comparison instead of reading past the end.
                EXPECT_EQ(h.callsTo(kAlarm, "setVoice").value(0).arguments.toMap().value("id"), QVariant("anna"));
            } },
        ApplyCase { "VoiceSameAsDefault", R"({"voice": "irina"})", {}, { "brisko/alarm voice" } },
        ApplyCase { "LockScreenOff", R"({"lock_screen": false})", {},
            { "brisko/widget lockEnabled", "brisko/widget setLockEnabled" },
            [](const FakeHost& h) {
                // This method takes the bare boolean, not a map with a named entry as setVoice
                // does.
                EXPECT_EQ(h.callsTo(kWidget, "setLockEnabled").value(0).arguments, QVariant(false));
            } },
        ApplyCase { "LockScreenOnAsNoAnswer", R"({"lock_screen": true})", {}, { "brisko/widget lockEnabled" } },
        ApplyCase { "VoiceErrorSkipsTheRest", R"({"voice": "anna", "lock_screen": false, "alarms": []})",
            [](FakeHost& h, const QString&) { h.fail(kAlarm, "voice"); }, { "brisko/alarm voice" } },
        ApplyCase { "AlarmsWhileMarkExists", R"({"alarms": []})",
            [](FakeHost&, const QString& dir) {
                // An existing mark means an alarm edit on this device has not reached the server
                // yet. Applying the server's list would overwrite it, so neither list nor save may
                // follow.
                QFile mark(dir + "/alarms_dirty");
                ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
                mark.write("1");
            },
            { "brisko/alarm alarmEditPending" } },
        ApplyCase { "AlarmsWhileHostEditPending", R"({"alarms": []})",
            [](FakeHost& h, const QString&) { h.answer(kAlarm, "alarmEditPending", true); },
            { "brisko/alarm alarmEditPending" } },
        ApplyCase { "AlarmsEqualOnceWrittenBack", R"({"alarms": [{"id": 1, "hour": 7, "minute": 5, "days": [1, 3],
                "enabled": true, "text": "  ", "text_only": true}, "not an alarm"]})",
            [](FakeHost& h, const QString&) { h.answer(kAlarm, "list", kHostList); },
            { "brisko/alarm alarmEditPending", "brisko/alarm list" } },
        ApplyCase { "AlarmsDiffer", R"({"alarms": [{"id": 1, "hour": 7, "minute": 6}]})",
            [](FakeHost& h, const QString&) { h.answer(kAlarm, "list", kHostList); },
            { "brisko/alarm alarmEditPending", "brisko/alarm list", "brisko/alarm save" },
            [](const FakeHost& h) {
                // The hour matches the host's list and only the minute differs, 6 against 5, which
                // is enough for the whole list to be saved.
                const QVariantMap args = h.callsTo(kAlarm, "save").value(0).arguments.toMap();
                // The text is compared literally, so it pins the key order and the defaults that
                // get filled in: no days become [], and a missing "enabled" becomes true.
                EXPECT_EQ(args.value("json").toString(),
                    QStringLiteral(R"([{"id":1,"hour":7,"minute":6,"days":[],"enabled":true}])"));
                // The list comes from the server, so the save must not present it as an edit made
                // on this device.
                EXPECT_EQ(args.value("localEdit"), QVariant(false));
            } },
        ApplyCase { "MalformedAlarmIsDropped", R"({"alarms": [{"id": 1, "hour": "7", "minute": 0}]})", {},
            { "brisko/alarm alarmEditPending" } },
        // An odd optional key costs neither that alarm nor the others.
        ApplyCase { "OddKeyOfOneAlarmKeepsTheList",
            R"({"alarms": [{"id": 1, "hour": 7, "minute": 6, "days": "mon"}, {"id": 2, "hour": 8, "minute": 0}]})",
            [](FakeHost& h, const QString&) { h.answer(kAlarm, "list", kHostList); },
            { "brisko/alarm alarmEditPending", "brisko/alarm list", "brisko/alarm save" },
            [](const FakeHost& h) {
                // "mon" is not an array, so the days of the first alarm fall back to []. The alarm
                // keeps its time, and the second one is saved beside it.
                EXPECT_EQ(h.callsTo(kAlarm, "save").value(0).arguments.toMap().value("json").toString(),
                    QStringLiteral(R"([{"id":1,"hour":7,"minute":6,"days":[],"enabled":true},)"
                                   R"({"id":2,"hour":8,"minute":0,"days":[],"enabled":true}])"));
            } }),
    [](const auto& info) { return std::string(info.param.name); });

// Switching the voice on needs nothing from the host, while switching it off also has to silence a
// reply that is being spoken.
TEST_F(PrefsTest, ChatVoiceFollowsTheSettingAndStopsWhenOff)
{
    QSignalSpy changed(&ChatVoice::instance(), &ChatVoice::enabledChanged);
    await(AppPrefs::instance().apply(object(R"({"chat_voice": true})")));
    EXPECT_TRUE(ChatVoice::instance().enabled());
    EXPECT_TRUE(host.calls.isEmpty());

    // The text "yes" for focus_nudge is of the wrong type and must not disturb the key next to it.
    await(AppPrefs::instance().apply(object(R"({"chat_voice": false, "focus_nudge": "yes"})")));
    EXPECT_FALSE(ChatVoice::instance().enabled());
    EXPECT_EQ(changed.size(), 2);
    // The stop is sent without being awaited, so apply() can return before the host has seen it.
    EXPECT_TRUE(waitUntil([this] { return hostCalls() == QStringList { "brisko/alarm stop" }; }));
}

TEST_F(PrefsTest, FocusNudgeGoesToTheFocusController)
{
    QList<bool> nudges;
    AppPrefs::instance().setFocusNudge([&nudges](bool on) { nudges.append(on); });
    await(AppPrefs::instance().apply(object(R"({"focus_nudge": true})")));
    // The number 1 is not a boolean, so the callback stays silent and the list holds two entries
    // after three calls.
    await(AppPrefs::instance().apply(object(R"({"focus_nudge": 1})")));
    await(AppPrefs::instance().apply(object(R"({"focus_nudge": false})")));
    EXPECT_EQ(nudges, (QList<bool> { true, false }));
}

// ---- One setting, and the assistant's proposals ----

TEST_F(PrefsTest, SetFollowsTheValueTheServerAnswered)
{
    // Starts with the voice on, so that a brief switch to false would send a stop and be noticed
    // below.
    ChatVoice::instance().setEnabledValue(true);
    // The server keeps spoken replies on whatever was asked.
    server.on("POST", "/api/settings").reply(Reply::json(object(R"({"current": {"chat_voice": true}})")));
    QSignalSpy published(&AppPrefs::instance(), &AppPrefs::stateChanged);

    await(AppPrefs::instance().set(QStringLiteral("chat_voice"), false));

    EXPECT_EQ(posted(), (QList<QJsonObject> { object(R"({"chat_voice": false})") }));
    // One publication means that the requested value was not shown first and then replaced by the
    // answer.
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(AppPrefs::instance().current().value("chat_voice"), QJsonValue(true));
    EXPECT_TRUE(ChatVoice::instance().enabled());
    // A wrongly sent stop would arrive late. Without this pause the check below could pass before
    // it came.
    settle();
    EXPECT_TRUE(host.callsTo(kAlarm, QStringLiteral("stop")).isEmpty());
}

// Unlike load(), which swallows a failed request, set() hands the error to its caller and leaves
// the state and the voice as they were.
TEST_F(PrefsTest, SetFailureReachesTheCallerAndChangesNothing)
{
    ChatVoice::instance().setEnabledValue(true);
    server.on("POST", "/api/settings").reply(Reply::json(object(R"({"error": "bad"})"), 500));
    // A try block is used instead of EXPECT_THROW because the status code inside the error is
    // checked as well.
    try {
        await(AppPrefs::instance().set(QStringLiteral("chat_voice"), false));
        FAIL() << "set must fail";
    } catch (const ApiError& error) {
        EXPECT_EQ(error.code, 500);
    }
    // No document has been loaded in this test, so there must still be none after the failure.
    EXPECT_FALSE(AppPrefs::instance().state());
    EXPECT_TRUE(ChatVoice::instance().enabled());
}

// The result may be missing, a text or a number, and always reaches the caller as text: 3 becomes
// "3". An answer whose "current" is missing or not an object raises an ApiError.
TEST_F(PrefsTest, ConfirmGivesTheResultTextAndAppliesCurrent)
{
    const struct {
        QByteArray answer;
        QString result;
        bool fails = false;
    } cases[] = {
        { R"({"current": {"chat_voice": true}})", QString() },
        { R"({"current": {"chat_voice": true}, "result": "Saved"})", QStringLiteral("Saved") },
        { R"({"current": {"chat_voice": true}, "result": 3})", QStringLiteral("3") },
        // Without values in force it fails, after the document is published.
        { R"({"current": "broken", "result": "Saved"})", QString(), true },
        { R"({"result": "Saved"})", QString(), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.constData());
        // An earlier case leaves the voice on. Without the reset the failing cases, which expect
        // it off, would see that leftover.
        ChatVoice::instance().resetForTesting();
        server.on("POST", "/api/settings/confirm").reply(Reply::json(object(c.answer)));
        if (c.fails)
            EXPECT_THROW(await(AppPrefs::instance().confirm(QStringLiteral("p-1"), true)), ApiError);
        else
            EXPECT_EQ(await(AppPrefs::instance().confirm(QStringLiteral("p-1"), true)), c.result);
        // Holds for the failing cases too, which shows that the document is published before the
        // error is raised.
        EXPECT_EQ(AppPrefs::instance().state(), object(c.answer));
        EXPECT_EQ(ChatVoice::instance().enabled(), AppPrefs::instance().current().value("chat_voice").toBool());
    }
    EXPECT_EQ(posted(QStringLiteral("/api/settings/confirm")).value(0), object(R"({"id": "p-1", "yes": true})"));
}

// ---- The dictation engine, kept on this device ----

TEST_F(PrefsTest, LoadMacDictationTakesOnlyTheTwoEngines)
{
    const struct {
        QVariant stored;
        bool failRead;
        std::optional<QString> engine;
        bool systemRecogniser = true;
    } cases[] = {
        { QStringLiteral("whisper"), false, std::nullopt },
        { QStringLiteral("giga"), false, QStringLiteral("giga") },
        { QStringLiteral("google"), false, QStringLiteral("google") },
        { QVariant(), false, std::nullopt },
        { 1, false, std::nullopt },
        { QStringLiteral("giga"), true, std::nullopt },
        // A host without a system recogniser asks for the engine again instead.
        { QStringLiteral("google"), false, std::nullopt, false },
        { QStringLiteral("giga"), false, QStringLiteral("giga"), false },
    };
    // The override is global and TearDown does not undo it, so the guard does, even if the test
    // ends early.
    const auto restore = qScopeGuard([] { Caps::setSystemDictationForTesting(std::nullopt); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString() + (c.systemRecogniser ? "" : " without a system recogniser"));
        Caps::setSystemDictationForTesting(c.systemRecogniser);
        // Clears the engine that the previous case loaded, as a rejected value would otherwise
        // leave that one in place and hide the result.
        AppPrefs::instance().resetForTesting();
        AppPrefs::instance().setStore(store);
        store->values = { { AppPrefs::kDictationKey, c.stored } };
        store->failRead = c.failRead;
        EXPECT_EQ(await(AppPrefs::instance().loadMacDictation()), c.engine);
        EXPECT_EQ(AppPrefs::instance().dictation(), c.engine);
    }
    // A value that is not an engine leaves an earlier choice alone.
    Caps::setSystemDictationForTesting(true);
    store->failRead = false;
    // Puts "google" into memory and into the store; the next line then replaces only the stored
    // copy with an unknown name.
    await(AppPrefs::instance().setMacDictation(QStringLiteral("google")));
    store->values[AppPrefs::kDictationKey] = QStringLiteral("whisper");
    EXPECT_EQ(await(AppPrefs::instance().loadMacDictation()), QStringLiteral("google"));
}

// The choice takes effect in memory first and is written afterwards, so a failed write reaches the
// caller without undoing the choice.
TEST_F(PrefsTest, SetMacDictationSetsAtOnceThenStores)
{
    QSignalSpy changed(&AppPrefs::instance(), &AppPrefs::dictationChanged);
    await(AppPrefs::instance().setMacDictation(QStringLiteral("giga")));
    // The key is spelled out here and not taken from the constant, so a change of the name under
    // which the choice is stored makes the test fail.
    EXPECT_EQ(store->values.value("mac-dictation-engine"), QVariant("giga"));
    EXPECT_EQ(changed.size(), 1);

    store->failWrite = true;
    EXPECT_THROW(await(AppPrefs::instance().setMacDictation(QStringLiteral("google"))), std::runtime_error);
    // After the failed write the two copies differ: memory has "google", the store still "giga".
    EXPECT_EQ(AppPrefs::instance().dictation(), QStringLiteral("google"));
    EXPECT_EQ(store->values.value("mac-dictation-engine"), QVariant("giga"));
}

// ---- Loading ----

TEST_F(PrefsTest, ConcurrentLoadsShareOneRunAndALaterOneLoadsAgain)
{
    current = object(R"({"chat_voice": true})");
    // The delay keeps the first request open while the second load joins it. document() is
    // evaluated on this line, so current must be set before.
    server.on("GET", "/api/settings").reply(Reply::json(document()).after(150));
    auto first = AppPrefs::instance().load();
    auto second = AppPrefs::instance().load();
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(gets(), 1);
    EXPECT_EQ(AppPrefs::instance().state(), document());
    EXPECT_TRUE(ChatVoice::instance().enabled());

    await(AppPrefs::instance().load());
    EXPECT_EQ(gets(), 2);
}

// A failed load raises nothing and never clears what is there, whether that is no document at all
// or an earlier one.
TEST_F(PrefsTest, FailedLoadKeepsTheLastDocument)
{
    server.on("GET", "/api/settings").reply(Reply::json(object(R"({"error": "down"})"), 500));
    await(AppPrefs::instance().load());
    EXPECT_FALSE(AppPrefs::instance().state());

    const QJsonObject earlier = object(R"({"current": {"a": 1}})");
    AppPrefs::instance().setState(earlier);
    await(AppPrefs::instance().load());
    EXPECT_EQ(AppPrefs::instance().state(), earlier);
    EXPECT_EQ(AppPrefs::instance().current(), object(R"({"a": 1})"));
}

// The host remembers that the user switched the wake word off outside the settings. A load
// collects this and posts false, but only if the server still has the setting on.
TEST_F(PrefsTest, WakeWordSwitchedOffOnTheHostIsSavedOff)
{
    const struct {
        QVariant takenOff;
        QByteArray current;
        bool posts;
    } cases[] = {
        { true, R"({"wake_word": true})", true },
        { true, R"({"wake_word": false})", false },
        { QVariant(), R"({"wake_word": true})", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current.constData());
        // Empties the request log so that posted() counts this case alone; the routes set up
        // earlier go on answering.
        server.clear();
        // Marks both movable keys as stored, so no migration POST gets mixed into the count.
        stored = QJsonArray { "chat_voice", "dictation" };
        current = object(c.current);
        host.answer(kAssist, QStringLiteral("wakeTakeOffByUser"), c.takenOff);
        await(AppPrefs::instance().load());
        EXPECT_EQ(posted(), c.posts ? QList<QJsonObject> { object(R"({"wake_word": false})") } : QList<QJsonObject> {});
        // For the three cases this expects false after the post, false because it was off already,
        // and true because the host reported nothing.
        EXPECT_EQ(
            AppPrefs::instance().current().value("wake_word"), QJsonValue(!c.posts && c.current.contains("true")));
    }
}

// ---- Uploading alarm edits ----

TEST_F(PrefsTest, SaveAlarmsUploadsTheHostListAndClearsTheMark)
{
    host.answer(kAlarm, QStringLiteral("list"), kHostList);
    QSignalSpy published(&AppPrefs::instance(), &AppPrefs::stateChanged);

    await(AppPrefs::instance().saveAlarms());

    const QList<QJsonObject> bodies = posted();
    ASSERT_EQ(bodies.size(), 1);
    // The host's [3,1,1] goes out as [1,3] and the missing "enabled" as true, so the server gets
    // the normalised form.
    EXPECT_EQ(bodies[0], object(R"({"alarms": [{"id": 1, "hour": 7, "minute": 5, "days": [1, 3], "enabled": true}]})"));
    // The acknowledgement carries the list that was uploaded, in its normalised form and not as
    // the host first gave it.
    EXPECT_EQ(host.callsTo(kAlarm, QStringLiteral("acknowledgeAlarmEdit")).value(0).arguments.toMap().value("json"),
        QVariant(QStringLiteral(R"([{"id":1,"hour":7,"minute":5,"days":[1,3],"enabled":true}])")));
    EXPECT_FALSE(QFile::exists(support(QStringLiteral("alarms_dirty"))));
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(AppPrefs::instance().current().value("alarms"), bodies[0].value("alarms"));
}

// The mark file is what carries an unsent edit from one attempt to the next: saveAlarms() fails
// without raising an error, and a later load() repeats the upload.
TEST_F(PrefsTest, FailedUploadKeepsTheMarkForTheNextLoad)
{
    host.answer(kAlarm, QStringLiteral("list"), kHostList);
    // The first POST gets the 503 and the next one the handler, which takes over only the alarms.
    server.on("POST", "/api/settings").reply(Reply::status(503)).handle([this](const Request& request) {
        current.insert("alarms", request.json().value("alarms"));
        return Reply::json(document());
    });

    await(AppPrefs::instance().saveAlarms());
    QFile mark(support(QStringLiteral("alarms_dirty")));
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
    EXPECT_EQ(mark.readAll(), "1");
    // Nothing was stored on the server, so the host must not be told that its edit has arrived.
    EXPECT_TRUE(host.callsTo(kAlarm, QStringLiteral("acknowledgeAlarmEdit")).isEmpty());

    stored = QJsonArray { "chat_voice", "dictation" };
    await(AppPrefs::instance().load());
    // The log counts both attempts, the failed one and the one made by load().
    EXPECT_EQ(posted().size(), 2);
    EXPECT_FALSE(QFile::exists(support(QStringLiteral("alarms_dirty"))));
    EXPECT_EQ(AppPrefs::instance().current().value("alarms").toArray().size(), 1);
}

// Each round uploads, acknowledges and then looks whether another edit is pending. This host
// always says yes, so only the upper limit ends the loop.
TEST_F(PrefsTest, AlarmUploadStopsAfterABoundedNumberOfRounds)
{
    // A host whose pending mark never clears.
    host.answer(kAlarm, QStringLiteral("alarmEditPending"), true);
    await(AppPrefs::instance().saveAlarms());
    EXPECT_EQ(posted().size(), AppPrefs::kMaxAlarmRounds);
    EXPECT_EQ(host.callsTo(kAlarm, QStringLiteral("acknowledgeAlarmEdit")).size(), AppPrefs::kMaxAlarmRounds);
    // The host's own mark stands in for ours: none was written.
    EXPECT_FALSE(QFile::exists(support(QStringLiteral("alarms_dirty"))));
}

// ---- The shared run behind load, the alarm upload and the clock's start ----

QCoro::Task<QString> slowRun(int* starts, bool fail)
{
    // Counted before the first suspension, so the number gives the runs started and not those
    // completed.
    ++*starts;
    // Keeps the run unfinished long enough for a second caller to join it.
    co_await QCoro::sleepFor(10ms);
    if (fail)
        throw std::runtime_error("run failed");
    co_return QStringLiteral("run %1").arg(*starts);
}

// Both waiters get the same result or the same exception from one start. Once that run has ended,
// join() begins a new one.
TEST(SharedRunTest, WaitersShareOneOutcomeAndJoinStartsAfreshOnceEnded)
{
    for (const bool fail : { false, true }) {
        SCOPED_TRACE(fail);
        SharedRun<QString> run;
        int starts = 0;
        const auto start = [&starts, fail] { return slowRun(&starts, fail); };
        auto a = run.join(start);
        auto b = run.join(start);
        EXPECT_TRUE(run.running());
        if (fail) {
            EXPECT_THROW(await(std::move(a)), std::runtime_error);
            EXPECT_THROW(await(std::move(b)), std::runtime_error);
        } else {
            EXPECT_EQ(await(std::move(a)), QStringLiteral("run 1"));
            EXPECT_EQ(await(std::move(b)), QStringLiteral("run 1"));
        }
        EXPECT_EQ(starts, 1);
        EXPECT_FALSE(run.running());
        // The counter goes on, so "run 2" proves a second start and not a repeated result.
        if (!fail)
            EXPECT_EQ(await(run.join(start)), QStringLiteral("run 2"));
    }
}

// In contrast to join(), once() keeps the outcome after the run has ended, so the second call
// returns "run 1" without starting anything.
TEST(SharedRunTest, OnceKeepsTheFirstOutcome)
{
    SharedRun<QString> run;
    int starts = 0;
    const auto start = [&starts] { return slowRun(&starts, false); };
    EXPECT_EQ(await(run.once(start)), QStringLiteral("run 1"));
    EXPECT_EQ(await(run.once(start)), QStringLiteral("run 1"));
    EXPECT_EQ(starts, 1);
}

} // namespace

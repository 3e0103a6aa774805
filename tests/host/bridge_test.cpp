/*
 * Calls the host's channels from the app's end of a messenger pair and checks the replies and what
 * reached the desktop. SetUp() registers MacBridge, SovelVault and MacDictation on the host end;
 * call() sends from the app end and runs the event loop until the reply is there. FakeServices
 * takes the desktop's place: it records each request and can hold back the callbacks for speech
 * and sound, so a test decides when an utterance ends or a file has opened. The bridge owns the
 * fake, and m_services points at the one in the current bridge.
 */
#include "host/mac_bridge.h"
#include "host/mac_dictation.h"
#include "host/sovel_vault.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include "support/temp_dir.h"

#include <QCoro/QCoroTask>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimeZone>
#include <QtCore/QUuid>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>

using kit::MethodReply;

namespace {

// Records what the bridge asked of the desktop; speech can be told to keep running.
struct FakeServices : BridgeServices {
    struct Utterance {
        QString text, tag;
        float volume;
    };
    struct Posted {
        QString title, body, open, id;
    };
    std::vector<Utterance> spoken;
    std::vector<Posted> posted;
    std::vector<std::pair<QString, float>> played;
    // What speak() returns. True means the utterance is under way and its callback is kept in
    // `finishers`; false means it never started, and the callback is dropped unused.
    bool speechRuns = false;
    // The end of each utterance that started, in order.
    std::vector<std::function<void()>> finishers;
    // The length reported once a file has opened; empty stands for a file that cannot be played.
    std::optional<double> soundSeconds;
    // Opening the file takes until the test calls loaded(), as a real player may.
    bool slowLoad = false;
    // Set only while a slow load is pending. loaded() and stopPlayer() both empty it, so each load
    // is reported at most once.
    std::function<void(std::optional<double>)> loading;
    int speechStops = 0, playerStops = 0, statusItems = 0, hotKeys = 0;

    void installStatusItem(MacBridge&) override { ++statusItems; }
    void installHotKey(MacBridge&) override { ++hotKeys; }
    void postNotification(const QString& t, const QString& b, const QString& o, const QString& i) override
    {
        posted.push_back({ t, b, o, i });
    }
    bool speak(const QString& text, const QString& tag, float volume, std::function<void()> finished) override
    {
        // Recorded even when speech does not start. The indexes of `spoken` and `finishers`
        // therefore agree only if speechRuns was true from the first utterance on.
        spoken.push_back({ text, tag, volume });
        if (speechRuns)
            finishers.push_back(std::move(finished));
        return speechRuns;
    }
    void stopSpeech() override { ++speechStops; }
    void playFile(const QString& path, float volume, std::function<void(std::optional<double>)> started) override
    {
        played.emplace_back(path, volume);
        // Without slowLoad the callback runs before playFile() returns, so the bridge gets the
        // length while still inside its own call. A second slow load overwrites a pending
        // callback; the first is reported only if stopPlayer() runs in between.
        if (slowLoad)
            loading = std::move(started);
        else
            started(soundSeconds);
    }
    // The slot is emptied before the callback runs, so a callback that starts another file can
    // store a new one. With nothing pending, the empty function would throw
    // std::bad_function_call.
    void loaded() { std::exchange(loading, nullptr)(soundSeconds); }
    void stopPlayer() override
    {
        ++playerStops;
        // A load cut short reports no length, just like a file that cannot be played. Once the
        // file has opened, stopping only counts, and nothing is reported a second time.
        if (loading)
            std::exchange(loading, nullptr)(std::nullopt);
    }
};

class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_owner = std::make_unique<QObject>();
        std::tie(m_host, m_app) = kit::BinaryMessenger::createPair(m_owner.get());
        m_settings = m_home.file(QStringLiteral("host.conf"));
        m_bridge = makeBridge();
        SovelVault::shared().registerWith(m_host);
        MacDictation::shared().registerWith(m_host);
    }

    std::unique_ptr<MacBridge> makeBridge()
    {
        auto bridge = std::make_unique<MacBridge>(m_settings);
        auto services = std::make_unique<FakeServices>();
        // The pointer is taken before ownership moves to the bridge. It dangles as soon as that
        // bridge is destroyed, until the next makeBridge() sets it again.
        m_services = services.get();
        bridge->setServices(std::move(services));
        bridge->setLinkOpener([this](const QUrl& url) {
            m_opened << url.toString();
            return true;
        });
        // Registering comes last: by the time a call can arrive, the fake services and the link
        // opener are in place, and no real desktop is touched.
        bridge->registerWith(nullptr, m_host);
        return bridge;
    }

    MethodReply call(const QString& channel, const QString& method, const QVariant& args = {})
    {
        // Blocks in an event loop, so a method whose reply waits for a later step of the test must
        // not go through here; such tests use a MethodChannel directly. The temporary channel
        // lives until the whole expression is done, which is after the reply.
        return QCoro::waitFor(kit::MethodChannel(channel, m_app).call(method, args));
    }

    // Members are destroyed from the last to the first: the bridge goes before the messengers'
    // owner, and the folder with the settings file goes last.
    testsupport::TempHome m_home;
    std::unique_ptr<QObject> m_owner;
    kit::BinaryMessenger* m_host = nullptr;
    kit::BinaryMessenger* m_app = nullptr;
    QString m_settings;
    std::unique_ptr<MacBridge> m_bridge;
    FakeServices* m_services = nullptr;
    QStringList m_opened;
};

// Null reply, never an error or not-implemented.
::testing::AssertionResult isNull(const MethodReply& r)
{
    if (r.kind != MethodReply::Success)
        return ::testing::AssertionFailure() << "kind " << r.kind << " code " << qPrintable(r.code);
    // Only an invalid QVariant counts as null. A false, a zero or an empty text is a value and
    // fails here.
    if (r.value.isValid())
        return ::testing::AssertionFailure() << "value " << qPrintable(r.value.toString());
    return ::testing::AssertionSuccess();
}

TEST_F(Bridge, UnlistedMethodsAndStubChannelsAnswerNull)
{
    const std::pair<const char*, const char*> calls[] = {
        { "brisko/widget", "lockEnabled" },
        { "brisko/widget", "setTexts" },
        { "brisko/alarm", "save" },
        { "brisko/alarm", "noSuchMethod" },
        { "brisko/alarm", "isPinned" }, // a method counts only on its own channel
        { "brisko/desktop", "open" },
        { "brisko/desktop", "say" },
        { "brisko/links", "close" },
        { "brisko/notify", "cancel" },
        { "brisko/calendar", "zoneChanged" },
        { "keva/image_clipboard", "write" },
        { "brisko/assist", "wakeStart" },
        { "brisko/wake", "detected" },
        { "brisko/update", "install" },
        { "brisko/usage", "contentStatus" },
        { "brisko/focus", "anything" },
    };
    // The same small map goes with each call, so the null comes back although an argument was
    // given.
    for (const auto& [channel, method] : calls) {
        SCOPED_TRACE(std::string(channel) + " " + method);
        EXPECT_TRUE(
            isNull(call(QString::fromLatin1(channel), QString::fromLatin1(method), QVariantMap { { "x", 1 } })));
    }
}

TEST_F(Bridge, TheNativeTextsArePushedAndNotKept)
{
    // What the persona service pushes: finished texts, with printf placeholders left in the focus ones.
    const QVariantMap texts { { "nativeFocusTitle", QStringLiteral("Фокус: %s") },
        { "nativeFocusPaused", QStringLiteral("Пауза · осталось %d мин") },
        { "nativeSayTo", QStringLiteral("Поговорить с Бриско") } };
    EXPECT_TRUE(isNull(call(QStringLiteral("brisko/widget"), QStringLiteral("setTexts"), texts)));
    EXPECT_EQ(call(QStringLiteral("brisko/widget"), QStringLiteral("isPinned")).value, QVariant(true));
    // Nothing of them reaches the host's own store.
    QFile file(m_settings);
    // A store that was never written passes. If there is one, "%s" gives the texts away, as the
    // focus title above contains it; a file that exists but cannot be read fails.
    EXPECT_TRUE(!file.exists() || (file.open(QIODevice::ReadOnly) && !file.readAll().contains("%s")));
}

TEST_F(Bridge, ImmediateAnswersOfTheTable)
{
    EXPECT_EQ(call(QStringLiteral("brisko/widget"), QStringLiteral("isPinned")).value, QVariant(true));

    // The version for the settings' version line, and no install this host could not do.
    const QVariantMap update = call(QStringLiteral("brisko/update"), QStringLiteral("info")).value.toMap();
    EXPECT_FALSE(update.value("name").toString().isEmpty());
    // A code that is missing or not a number converts to 0 and fails here.
    EXPECT_GT(update.value("code").toLongLong(), 0);
    EXPECT_EQ(update.value("canInstall"), QVariant(false));

    const MethodReply zone = call(QStringLiteral("brisko/calendar"), QStringLiteral("deviceZone"));
    ASSERT_TRUE(zone.ok());
    // The type is checked on its own because toString() would turn a byte array into the same text
    // and hide the difference.
    EXPECT_EQ(zone.value.typeId(), QMetaType::QString);
    EXPECT_EQ(zone.value.toString(), QString::fromUtf8(QTimeZone::systemTimeZoneId()));

    EXPECT_EQ(call(QStringLiteral("brisko/notify"), QStringLiteral("request")).value, QVariant(false));
    EXPECT_TRUE(isNull(call(QStringLiteral("keva/image_clipboard"), QStringLiteral("read"))));
    EXPECT_TRUE(isNull(call(QStringLiteral("brisko/alarm"), QStringLiteral("stop"))));
    // One of each for the one bridge SetUp() made; none of the calls above installs another.
    EXPECT_EQ(m_services->statusItems, 1);
    EXPECT_EQ(m_services->hotKeys, 1);
}

TEST_F(Bridge, TheOtherHostChannelsRefuseWhatTheyDoNotImplement)
{
    EXPECT_TRUE(call(QStringLiteral("keva/sovel"), QStringLiteral("noSuchMethod")).isNotImplemented());
    EXPECT_TRUE(call(QStringLiteral("brisko/dictation"), QStringLiteral("noSuchMethod")).isNotImplemented());

    // The answer is false whatever the type of the tag: a text, a number or nothing at all.
    for (const QVariant& tag : { QVariant(QStringLiteral("ru-RU")), QVariant(3), QVariant() })
        EXPECT_EQ(call(QStringLiteral("brisko/dictation"), QStringLiteral("prepare"), tag).value, QVariant(false));
    const MethodReply r = call(QStringLiteral("brisko/dictation"), QStringLiteral("recognize"),
        QVariantMap { { QStringLiteral("language"), QStringLiteral("ru-RU") },
            { QStringLiteral("samples"), QVariant::fromValue(kit::Float32List { 0.1f, 0.2f }) } });
    EXPECT_EQ(r.kind, MethodReply::Error);
    EXPECT_EQ(r.code, QStringLiteral("speech_unavailable"));
    // The code is all the app gets: the message is a null string, not an empty one, and there are
    // no details.
    EXPECT_TRUE(r.message.isNull());
    EXPECT_FALSE(r.details.isValid());
}

TEST_F(Bridge, StartTabReadsAWholeNumberFromTheEnvironment)
{
    struct Case {
        const char* env; // nullptr: unset
        QVariant expected;
    };
    // Accepted are one optional sign and ASCII digits within 64 bits. 9223372036854775807 is
    // returned as it is and one more gives null, so nothing wraps or is clamped. Spaces around the
    // number give null too, though Qt's own toLongLong() would skip them.
    const Case cases[] = {
        { "3", qlonglong(3) },
        { "+3", qlonglong(3) },
        { "-1", qlonglong(-1) },
        { "0", qlonglong(0) },
        { "-0", qlonglong(0) },
        { "007", qlonglong(7) },
        { "9223372036854775807", std::numeric_limits<qlonglong>::max() },
        { "-9223372036854775808", std::numeric_limits<qlonglong>::min() },
        { "9223372036854775808", QVariant() },
        { "-9223372036854775809", QVariant() },
        { "99999999999999999999", QVariant() },
        { "3a", QVariant() },
        { " 3", QVariant() },
        { "3 ", QVariant() },
        { "", QVariant() },
        { "+", QVariant() },
        { "-", QVariant() },
        { "+-3", QVariant() },
        { "3.0", QVariant() },
        { "0x10", QVariant() },
        { "\xd9\xa3", QVariant() }, // an Arabic-Indic three
        { nullptr, QVariant() },
    };
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so wasSet is
    // needed to put back the right one of the two.
    const QByteArray saved = qgetenv("KEVA_TAB");
    const bool wasSet = qEnvironmentVariableIsSet("KEVA_TAB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        if (c.env)
            qputenv("KEVA_TAB", c.env);
        else
            qunsetenv("KEVA_TAB");
        // The bridge from SetUp() serves all the cases, so the variable has to be read at each
        // call and not once at the start.
        const MethodReply r = call(QStringLiteral("brisko/desktop"), QStringLiteral("startTab"));
        ASSERT_TRUE(r.ok());
        // Compared separately because QVariant treats an int 3 and a 64-bit 3 as equal. For null
        // both type ids are that of an invalid value.
        EXPECT_EQ(r.value.typeId(), c.expected.typeId());
        EXPECT_EQ(r.value, c.expected);
    }
    if (wasSet)
        qputenv("KEVA_TAB", saved);
    else
        qunsetenv("KEVA_TAB");
}

TEST_F(Bridge, TakeOpenHandsOutTheLastClickedTargetOnce)
{
    QStringList toApp;
    kit::MethodChannel desktop(QStringLiteral("brisko/desktop"), m_app);
    // Plays the app: notes what the bridge pushes as "method:argument" and answers, while the same
    // channel name also carries the calls towards the host.
    desktop.setMethodCallHandler([&toApp](const kit::MethodCall& c, kit::MethodResultPtr r) {
        toApp << c.method + QLatin1Char(':') + c.arguments.toString();
        r->success();
    });

    EXPECT_TRUE(isNull(call(QStringLiteral("brisko/desktop"), QStringLiteral("takeOpen"))));
    // Two clicks before the app asks. Each is pushed at once, but only one target is kept for
    // takeOpen, so "today" gives way to "chat".
    m_bridge->notificationResponse(QStringLiteral("today"));
    m_bridge->notificationResponse(42); // not text: the chat
    EXPECT_EQ(
        call(QStringLiteral("brisko/desktop"), QStringLiteral("takeOpen")).value, QVariant(QStringLiteral("chat")));
    // Taking the target clears it; otherwise the app would open the same place again the next time
    // it asks.
    EXPECT_TRUE(isNull(call(QStringLiteral("brisko/desktop"), QStringLiteral("takeOpen"))));
    // No wait is needed: the pushes were sent before the takeOpen calls, and the event loop those
    // calls ran has delivered them, in order.
    EXPECT_EQ(toApp, (QStringList { QStringLiteral("open:today"), QStringLiteral("open:chat") }));

    m_bridge->say();
    // Nothing has run the event loop since say(), so this push has to be waited for. It carries no
    // argument, hence the bare colon in the record.
    ASSERT_TRUE(testsupport::waitUntil([&] { return toApp.size() == 3; }));
    EXPECT_EQ(toApp.last(), QStringLiteral("say:"));
}

TEST_F(Bridge, VoiceIsKeptInTheHostSettingsAcrossRestarts)
{
    const QString alarm = QStringLiteral("brisko/alarm");
    EXPECT_TRUE(isNull(call(alarm, QStringLiteral("voice"))));
    EXPECT_TRUE(isNull(call(alarm, QStringLiteral("setVoice"), QVariantMap { { "id", QStringLiteral("irina") } })));
    EXPECT_EQ(call(alarm, QStringLiteral("voice")).value, QVariant(QStringLiteral("irina")));

    // On disk, and read back by a new bridge as after a restart.
    QFile file(m_settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("irina"));
    file.close();
    // The old bridge is destroyed first. Assigning straight from makeBridge() would have two
    // bridges alive at once, on the same messenger and the same settings file.
    m_bridge.reset();
    m_bridge = makeBridge();
    EXPECT_EQ(call(alarm, QStringLiteral("voice")).value, QVariant(QStringLiteral("irina")));

    // A missing or non-text id removes it.
    for (const QVariant& args :
        { QVariant(QVariantMap {}), QVariant(QVariantMap { { "id", 7 } }), QVariant("irina") }) {
        // A voice is stored anew in each round, so the null at the end shows that it was removed
        // and not merely absent. The last case passes the id as plain text instead of a map, which
        // counts as a missing id.
        EXPECT_TRUE(isNull(call(alarm, QStringLiteral("setVoice"), QVariantMap { { "id", QStringLiteral("x") } })));
        EXPECT_TRUE(isNull(call(alarm, QStringLiteral("setVoice"), args)));
        EXPECT_TRUE(isNull(call(alarm, QStringLiteral("voice"))));
    }
}

TEST_F(Bridge, LinksOpenOnlyForWebAndMailAddresses)
{
    struct Case {
        QVariant args;
        QString opened; // empty: nothing opens
    };
    // Takes a QVariant rather than a text so that a number, a list or nothing can be put under
    // "url" as well.
    auto url = [](const QVariant& v) { return QVariant(QVariantMap { { QStringLiteral("url"), v } }); };
    const Case cases[] = {
        { url(QStringLiteral("https://example.org/a?b=c#d")), QStringLiteral("https://example.org/a?b=c#d") },
        { url(QStringLiteral("http://localhost:8080/")), QStringLiteral("http://localhost:8080/") },
        { url(QStringLiteral("HTTPS://Example.org/")), QStringLiteral("https://example.org/") },
        { url(QStringLiteral("mailto:help@example.org")), QStringLiteral("mailto:help@example.org") },
        { url(12345), {} },
        { url(QVariantList { QStringLiteral("https://example.org") }), {} },
        { url(QVariant()), {} },
        { QVariantMap {}, {} },
        { QStringLiteral("https://example.org"), {} }, // not a map
        { url(QStringLiteral("file:///etc/passwd")), {} },
        { url(QStringLiteral("javascript:alert(1)")), {} },
        { url(QStringLiteral("JavaScript:alert(1)")), {} },
        { url(QStringLiteral("ftp://example.org/")), {} },
        { url(QStringLiteral("smb://example.org/share")), {} },
        { url(QStringLiteral("https:///no-host")), {} },
        { url(QStringLiteral("https:")), {} },
        { url(QStringLiteral("mailto:")), {} },
        { url(QStringLiteral("/relative/path")), {} },
        { url(QStringLiteral("")), {} },
        { url(QStringLiteral("http://exa mple.org")), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.toMap().value(QStringLiteral("url")).toString().toStdString());
        m_opened.clear();
        // A refused address is answered with null just like an opened one; only the list of opened
        // addresses tells them apart.
        EXPECT_TRUE(isNull(call(QStringLiteral("brisko/links"), QStringLiteral("open"), c.args)));
        EXPECT_EQ(m_opened, c.opened.isEmpty() ? QStringList() : QStringList { c.opened });
    }

    // A web address that nothing on the machine can open is an error the app can tell.
    m_bridge->setLinkOpener([](const QUrl&) { return false; });
    const MethodReply refused
        = call(QStringLiteral("brisko/links"), QStringLiteral("open"), url(QStringLiteral("https://example.org/")));
    EXPECT_EQ(refused.kind, MethodReply::Error);
    EXPECT_EQ(refused.code, QStringLiteral("not_opened"));
}

TEST_F(Bridge, SpeakReadsItsArgumentsWithTypeTests)
{
    struct Case {
        const char* name;
        QVariant args;
        QString text, tag;
        float volume;
    };
    auto map = [](std::initializer_list<std::pair<QString, QVariant>> items) {
        QVariantMap m;
        for (const auto& [k, v] : items)
            m.insert(k, v);
        return QVariant(m);
    };
    // Each argument falls back on its own: no text gives an empty one, no known language gives
    // ru-RU, no number gives full volume. The type decides, not what QVariant could convert: the
    // text "0.5" would become 0.5 but leaves the volume at 1. A whole 0 is a real volume, so it
    // mutes instead of falling back.
    const Case cases[] = {
        { "plain text argument counts as an empty map", QStringLiteral("Привет"), QString(), "ru-RU", 1.0f },
        { "no argument", QVariant(), QString(), "ru-RU", 1.0f },
        { "all given",
            map({ { "text", QStringLiteral("Привіт") }, { "lang", QStringLiteral("uk") }, { "volume", 0.5 } }),
            QStringLiteral("Привіт"), "uk-UA", 0.5f },
        { "whole-number volume", map({ { "lang", QStringLiteral("en") }, { "volume", 0 } }), QString(), "en-US", 0.0f },
        { "text volume counts as missing", map({ { "volume", QStringLiteral("0.5") } }), QString(), "ru-RU", 1.0f },
        { "bool volume counts as missing", map({ { "volume", true } }), QString(), "ru-RU", 1.0f },
        { "number text counts as missing", map({ { "text", 5 } }), QString(), "ru-RU", 1.0f },
        { "unknown language", map({ { "lang", QStringLiteral("fr") } }), QString(), "ru-RU", 1.0f },
        { "language is case-sensitive", map({ { "lang", QStringLiteral("EN") } }), QString(), "ru-RU", 1.0f },
        { "a full tag is not a code", map({ { "lang", QStringLiteral("en-US") } }), QString(), "ru-RU", 1.0f },
        { "es", map({ { "lang", QStringLiteral("es") } }), QString(), "es-ES", 1.0f },
        { "de", map({ { "lang", QStringLiteral("de") } }), QString(), "de-DE", 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_services->spoken.clear();
        // speechRuns is still false, so the fake refuses to start and the reply comes at once.
        // With a running utterance this call would block, as nothing here ends it.
        EXPECT_TRUE(isNull(call(QStringLiteral("brisko/alarm"), QStringLiteral("speak"), c.args)));
        ASSERT_EQ(m_services->spoken.size(), 1u);
        EXPECT_EQ(m_services->spoken[0].text, c.text);
        EXPECT_EQ(m_services->spoken[0].tag, c.tag);
        EXPECT_EQ(m_services->spoken[0].volume, c.volume);
    }
}

TEST_F(Bridge, ARunningUtteranceIsAnsweredOnceWhenItEndsOrIsCutOff)
{
    m_services->speechRuns = true;
    kit::MethodChannel alarm(QStringLiteral("brisko/alarm"), m_app);
    bool secondAnswered = false;
    // The request goes out when call() is made, without waiting on the task. The task is kept so
    // that its reply can be looked at after the second utterance has cut in.
    auto first = alarm.call(QStringLiteral("speak"), QVariantMap { { "text", QStringLiteral("one") } });
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_services->spoken.size() == 1; }));

    // A new utterance cuts the first off: the first is answered at once.
    alarm.invokeMethod(QStringLiteral("speak"), QVariantMap { { "text", QStringLiteral("two") } },
        [&secondAnswered](const MethodReply& r) { secondAnswered = r.ok() && !r.value.isValid(); });
    // No finisher has been run up to here, so this reply can only come from the second request
    // having replaced the first.
    EXPECT_TRUE(isNull(QCoro::waitFor(std::move(first))));
    // Both utterances started, so finishers[0] belongs to "one" and finishers[1] to "two".
    ASSERT_EQ(m_services->finishers.size(), 2u);

    // The stopped utterance's late end must not answer the one that replaced it.
    m_services->finishers[0]();
    // Gives a wrongly sent reply the chance to arrive; without it the check below would pass no
    // matter what the bridge did.
    QCoreApplication::processEvents();
    EXPECT_FALSE(secondAnswered);
    m_services->finishers[1]();
    m_services->finishers[1](); // a second report has no reply left to give
    EXPECT_TRUE(testsupport::waitUntil([&] { return secondAnswered; }));

    auto third = alarm.call(QStringLiteral("speak"), QVariantMap { { "text", QStringLiteral("three") } });
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_services->spoken.size() == 3; }));
    // Earlier utterances may already have raised the count, so it is only compared with its value
    // just before the stop.
    const int stopsBefore = m_services->speechStops;
    EXPECT_TRUE(isNull(call(QStringLiteral("brisko/alarm"), QStringLiteral("stop"))));
    EXPECT_TRUE(isNull(QCoro::waitFor(std::move(third))));
    EXPECT_GT(m_services->speechStops, stopsBefore);

    // Speech that cannot start is answered at once.
    m_services->speechRuns = false;
    // The fake drops the callback this time, so the bridge has to answer because speak() returned
    // false; nothing else would ever end this call.
    EXPECT_TRUE(isNull(call(
        QStringLiteral("brisko/alarm"), QStringLiteral("speak"), QVariantMap { { "text", QStringLiteral("four") } })));
}

TEST_F(Bridge, PlayFileAnswersAfterTheSoundsLengthEvenWhenStopped)
{
    const QString alarm = QStringLiteral("brisko/alarm");
    // Nothing playable: null at once.
    EXPECT_TRUE(isNull(call(alarm, QStringLiteral("playFile"), QVariantMap { { "path", 5 } })));
    EXPECT_TRUE(m_services->played.empty());
    EXPECT_TRUE(
        isNull(call(alarm, QStringLiteral("playFile"), QVariantMap { { "path", QStringLiteral("/no/file") } })));
    ASSERT_EQ(m_services->played.size(), 1u);
    EXPECT_EQ(m_services->played[0].second, 1.0f);

    // A 5 s sound stopped after 1 s, at a tenth of the time: the reply still comes at its end.
    m_services->soundSeconds = 0.5;
    QElapsedTimer clock;
    // In milliseconds since the request; -1 means no answer yet. An error or a reply with a value
    // leaves it at -1, so the wait below would fail.
    qint64 answeredAt = -1;
    clock.start();
    kit::MethodChannel(alarm, m_app)
        .invokeMethod(QStringLiteral("playFile"),
            QVariantMap { { "path", QStringLiteral("/a.wav") }, { "volume", 0.25 } }, [&](const MethodReply& r) {
                if (r.ok() && !r.value.isValid())
                    answeredAt = clock.elapsed();
            });
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_services->played.size() == 2; }));
    EXPECT_EQ(m_services->played[1].second, 0.25f);
    // Lets about 100 of the 500 ms pass, so the stop falls in the middle of the sound.
    QTest::qWait(100);
    const int stopsBefore = m_services->playerStops;
    EXPECT_TRUE(isNull(call(alarm, QStringLiteral("stop"))));
    EXPECT_EQ(m_services->playerStops, stopsBefore + 1);
    // The stop itself has been answered by now, yet the reply to playFile is still open.
    EXPECT_EQ(answeredAt, -1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return answeredAt >= 0; }, 3000));
    // 20 ms less than the sound's 500, as a timer may fire slightly early. The upper bound leaves
    // a slow machine a second of delay.
    EXPECT_GE(answeredAt, 480);
    EXPECT_LT(answeredAt, 1500);
}

TEST_F(Bridge, ASoundStoppedWhileItOpensIsAnsweredAtOnce)
{
    m_services->slowLoad = true;
    // If the first sound were made to wait out its length, its reply would take a minute.
    m_services->soundSeconds = 60;
    const QString alarm = QStringLiteral("brisko/alarm");
    bool first = false;
    kit::MethodChannel(alarm, m_app)
        .invokeMethod(QStringLiteral("playFile"), QVariantMap { { "path", QStringLiteral("/a.wav") } },
            [&first](const MethodReply& r) { first = r.ok(); });
    // The second request must find the first file still opening, so the test goes on only once the
    // fake holds the callback.
    ASSERT_TRUE(testsupport::waitUntil([&] { return bool(m_services->loading); }));
    // A new sound replaces the one still opening; only the new one waits out its length.
    bool second = false;
    kit::MethodChannel(alarm, m_app)
        .invokeMethod(QStringLiteral("playFile"), QVariantMap { { "path", QStringLiteral("/b.wav") } },
            [&second](const MethodReply& r) { second = r.ok(); });
    EXPECT_TRUE(testsupport::waitUntil([&] { return first; }));
    // The second file's callback is still held by the fake, so its length is unknown and no reply
    // can be due.
    EXPECT_FALSE(second);
    // loaded() reads the length at the moment it is called, so the second sound is reported as 50
    // ms long and its reply follows soon.
    m_services->soundSeconds = 0.05;
    m_services->loaded();
    EXPECT_TRUE(testsupport::waitUntil([&] { return second; }));
}

TEST_F(Bridge, ShowPostsWithDefaultsAndAnswersNull)
{
    // Without a map every field falls back to its default, and a notification is still posted.
    EXPECT_TRUE(isNull(call(QStringLiteral("brisko/notify"), QStringLiteral("show"), QStringLiteral("not a map"))));
    EXPECT_TRUE(isNull(call(QStringLiteral("brisko/notify"), QStringLiteral("show"),
        QVariantMap { { "title", QStringLiteral("T") }, { "body", QStringLiteral("B") },
            { "open", QStringLiteral("today") }, { "id", QStringLiteral("n1") } })));
    ASSERT_EQ(m_services->posted.size(), 2u);
    EXPECT_EQ(m_services->posted[0].title, QStringLiteral("Dorvo"));
    EXPECT_EQ(m_services->posted[0].body, QString());
    EXPECT_EQ(m_services->posted[0].open, QStringLiteral("chat"));
    // The id is made up for each notification, so only its form can be checked: fromString() gives
    // a null UUID for a text that is not one.
    EXPECT_FALSE(QUuid::fromString(m_services->posted[0].id).isNull());
    EXPECT_EQ(m_services->posted[1].title, QStringLiteral("T"));
    EXPECT_EQ(m_services->posted[1].body, QStringLiteral("B"));
    EXPECT_EQ(m_services->posted[1].open, QStringLiteral("today"));
    EXPECT_EQ(m_services->posted[1].id, QStringLiteral("n1"));
}

} // namespace

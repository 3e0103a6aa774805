// The ringing alarm's page over a scripted "brisko/alarm" host and the fixture server, on a clock of
// the test's own so the ten minutes of a ring pass at once.
#include "alarm_ctl.h"
#include "alarm_voices.h"
#include "base/clock.h"
#include "l10n/l10n.h"
#include "offline.h"
#include "persona.h"
#include "platform/camera_photo.h"
#include "platform/host_channel.h"
#include "screens/alarm_ring.h"
#include "theme.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "app/fake_host.h"
#include "support/signed_in.h"

#include <kit/method_channel.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const QString kAlarm = QStringLiteral("brisko/alarm");
// Both the page's clock and the alarm code's clock begin here. The date has to match the "date" in
// the server's alarm replies below.
const QDateTime kStart(QDate(2025, 3, 10), QTime(6, 0));

// Ten minutes in no time: `after` only records, and the test fires the earliest.
class FakeClock : public RingClock {
public:
    // Moves when a timer fires, when the host plays a line, or when a test sets it; real time has
    // no effect on it.
    QDateTime at = kStart;
    struct Timer {
        QDateTime due;
        // Turns null when the object is destroyed, which tells fireNext() not to call into a page
        // that is gone.
        QPointer<QObject> context;
        // Needed because a null pointer alone is ambiguous: it may mean a timer without a context,
        // which must run, or one whose context has died, which must not.
        bool hasContext;
        std::function<void()> done;
    };
    QList<Timer> timers;

    QDateTime now() const override { return at; }
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> done) override
    {
        // The due time is fixed from the present fake time, so a later jump of the clock can leave
        // a timer overdue.
        timers.append({ at.addMSecs(delay.count()), context, context != nullptr, std::move(done) });
    }
    // Runs one timer and moves the clock to its due time. It returns false only if none is
    // waiting; a timer whose context has died is used up and still counts as fired.
    bool fireNext()
    {
        if (timers.isEmpty())
            return false;
        // The stable sort keeps timers that are due at the same moment in the order in which they
        // were set.
        std::stable_sort(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
        // Taken out of the list before it runs, because the callback may set new timers and so
        // change the list.
        const Timer timer = timers.takeFirst();
        // The clock never runs backwards. If a spoken line has already moved it past the due time,
        // it stays where it is.
        at = std::max(at, timer.due);
        if (!timer.hasContext || timer.context)
            timer.done();
        return true;
    }
};

// Stands in for the camera: each call hands out the next path, a cancel or an error, and counts
// how often it was opened.
class ScriptedCamera : public WakeCamera {
public:
    QStringList photos; // handed out in turn; an empty text is a cancel
    bool broken = false;
    int taken = 0;
    QCoro::Task<std::optional<QString>> take(QWidget*) override
    {
        // Counted before the failure or the cancel, so a test can prove that the camera was not
        // opened at all.
        ++taken;
        if (broken)
            throw std::runtime_error("no camera");
        // A list that has run out is treated like an empty text, so further attempts are cancels.
        const QString photo = photos.isEmpty() ? QString() : photos.takeFirst();
        if (photo.isEmpty())
            co_return std::nullopt;
        co_return photo;
    }
};

// A voice engine without sound. It records the lines it is asked to render and answers with a file
// name, so the fake host can show whether a file was played or a text spoken.
class ScriptedVoices : public AlarmVoices {
public:
    bool ready = true;
    bool readyFails = false;
    // False stands for a voice that cannot read plain text and needs phonemes with the line.
    bool plainText = true;
    bool fails = false;
    QString dir;
    QList<Line> rendered;
    AlarmVoice byId(const QString& id) const override { return { id, QStringLiteral("en"), plainText }; }
    QCoro::Task<bool> isReady(AlarmVoice) override
    {
        if (readyFails)
            throw std::runtime_error("the voice folder cannot be read");
        co_return ready;
    }
    QCoro::Task<QString> render(Line line, AlarmVoice, QString tag) override
    {
        // Recorded before the failure, so an attempt that fails is still counted.
        rendered.append(line);
        if (fails)
            throw std::runtime_error("render failed");
        // No file is written. The path is enough, as the fake host only notes it; the tag tells
        // the phrase from the nudge.
        co_return dir + QStringLiteral("/alarm-") + tag + QStringLiteral(".wav");
    }
};

// One sound as the fake host received it. The text stays empty for a chime.
struct Sound {
    QString method;
    QString text; // the spoken text or the file
    double volume;
    qint64 second; // since the start
};

// Puts the page over a fake host that notes each sound. The page's timers wait in the fake clock
// until a test fires them, while server replies and host messages still need real time, which is
// why the tests mix fireNext() with waitUntil().
class AlarmRingTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        HostChannel::setMessenger(vault.app);
        // This clock is separate from the page's and stands still at kStart, so postponed times
        // come out exact even after spoken lines have moved the other one.
        AlarmCtl::setClock([] { return kStart; });
        // Toasts run at a hundredth of their usual time, so that the tests need not wait for them.
        // The scale is global and is set back in TearDown.
        Toast::setTimeScale(0.01);
        PersonaDocument document = Persona::defaultDocument();
        QJsonObject persona = document.value("persona").toObject();
        // The language picks the "en" entries from the alarm reply, and it is also what the speak
        // request sends as "lang".
        persona.insert("lang", "en");
        persona.insert("name", QJsonObject { { "nom", "Brisk" }, { "dat", "Brisk" } });
        document.insert("persona", persona);
        document.insert("user", QJsonObject { { "name", QJsonObject { { "nom", "Anna" } } }, { "gender", "f" } });
        Persona::instance()._publish(document);

        for (const char* method : { "speak", "playFile" }) {
            const QString name = QString::fromLatin1(method);
            // The name is captured by value, as the loop variable is gone when the page makes the
            // call.
            host.script(kAlarm, name, [this, name](const QVariant& arguments) {
                const QVariantMap map = arguments.toMap();
                // The host gets the words under "text" when it speaks and the file under "path"
                // when it plays one.
                sounds.append({ name, map.value(name == u"speak" ? "text" : "path").toString(),
                    map.value("volume").toDouble(), kStart.secsTo(clock->at) });
                // Moved only after the start second was noted. Together with the pause that
                // follows, this makes the lines start 55 seconds apart: 5 of sound and 50 of
                // silence.
                clock->at = clock->at.addSecs(5); // a five-second line
                return kit::MethodReply::success();
            });
        }
        // A chime takes no time on the fake clock, so the line that goes with it is noted at the
        // same second.
        host.script(kAlarm, QStringLiteral("chime"), [this](const QVariant& arguments) {
            sounds.append({ "chime", {}, arguments.toMap().value("volume").toDouble(), kStart.secsTo(clock->at) });
            return kit::MethodReply::success();
        });
        server.on("GET", "/api/alarm")
            .reply(Reply::json(QJsonObject { { "date", "2025-03-10" },
                { "phrase", QJsonObject { { "en", QJsonObject { { "text", "Morning, Anna." } } } } },
                { "nudge", QJsonObject { { "en", QJsonObject { { "text", "Up you get." } } } } } }));
    }
    void TearDown() override
    {
        // The page goes first, while the clock, the voices and the messenger that it uses are
        // still in place.
        window.reset();
        AlarmVoices::install(nullptr);
        AlarmTexts::setOfflineAssetForTesting({});
        AlarmCtl::setClock({});
        Persona::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        Toast::setTimeScale(1);
        SignedInTest::TearDown();
    }

    // Can be called more than once in a test: the new window replaces the old one, which deletes
    // the page inside it. The noted sounds, ended loops and timers stay, so a test that counts
    // them again has to clear them itself.
    AlarmRing* mount()
    {
        window = std::make_unique<QWidget>();
        window->resize(1440, 900);
        // The window owns the page as its parent, so ring is valid only until the window is reset.
        // Clock and camera are read here, so a test changes those pointers before it mounts.
        ring = new AlarmRing({ .clock = clock, .camera = camera }, window.get());
        ring->setGeometry(window->rect());
        // Connected before the window is shown, so that the end of an early loop is not missed.
        QObject::connect(ring, &AlarmRing::loopEnded, ring, [this](int generation) { ended.append(generation); });
        window->show();
        return ring;
    }
    // Runs the clock until the loop of a generation has ended.
    void runLoop(int generation = 0)
    {
        while (!ended.contains(generation)) {
            // The page needs real time between two timers to get its replies. The wait ends when
            // it has set a new timer or finished; if neither happens, the test fails instead of
            // hanging.
            ASSERT_TRUE(waitUntil([&] { return ended.contains(generation) || !clock->timers.isEmpty(); }, 5000));
            // The loop may have ended during the wait. Firing a leftover timer then would move the
            // clock without need.
            if (!ended.contains(generation))
                clock->fireNext();
        }
    }
    // Leaves the chimes out, so that the index of an entry is the number of the ring.
    QList<Sound> lines() const
    {
        QList<Sound> found;
        for (const Sound& sound : sounds)
            if (sound.method != u"chime")
                found.append(sound);
        return found;
    }
    void hostSends(const QString& method, const QVariant& argument = {})
    {
        // Sends from the host's side of the channel, the way a message from the platform reaches
        // the page.
        kit::MethodChannel(kAlarm, vault.host).invokeMethod(method, argument);
        // A plain pause, because the page handles the message later and there is no common sign of
        // its completion.
        waitUntil([] { return false; }, 30);
    }
    template <typename T> T* find(const char* name) const
    {
        // The page may replace widgets with deleteLater(). Carrying out those deletions first
        // keeps a search from finding a widget that is already on its way out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ring->findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QString toastText() const
    {
        // Without a toast the result is empty, so it can be polled with waitUntil() before one
        // appears.
        Toast* shown = currentToast(window.get());
        return shown ? shown->textView()->text() : QString();
    }
    QStringList hostMethods() const { return host.methods(kAlarm); }

    FakeHost host { vault.host, { kAlarm } };
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Shared with the page, so a test can add photos after mounting. A null pointer makes the page
    // use the machine's own camera.
    std::shared_ptr<ScriptedCamera> camera = std::make_shared<ScriptedCamera>();
    std::unique_ptr<QWidget> window;
    // Not owned, and it dangles after window.reset() until mount() is called again.
    AlarmRing* ring = nullptr;
    QList<Sound> sounds;
    // The generations whose loop has ended. The first loop of a page is 0 and a new intent starts
    // the next one.
    QList<int> ended;
};

// The lines start at 0, 55, 110 and so on up to 550 seconds. A twelfth would come at 605, after
// the ten minutes, so there are eleven.
TEST_F(AlarmRingTest, RingsElevenTimesInTenMinutesWithRisingVolume)
{
    mount();
    runLoop();
    const QList<Sound> spoken = lines();
    ASSERT_EQ(spoken.size(), 11);
    for (int i = 0; i < spoken.size(); ++i) {
        EXPECT_EQ(spoken[i].method, QStringLiteral("speak")) << i << ": the stand-in voice is never ready";
        EXPECT_EQ(spoken[i].second, 55 * i) << i;
        // The volume rises by 0.15 a ring: 0.4, 0.55, 0.7, 0.85, and from the fifth on 1.0, where
        // it stays.
        EXPECT_DOUBLE_EQ(spoken[i].volume, std::min(1.0, 0.4 + 0.15 * i)) << i;
        // Each third line is the nudge, so it comes at the indices 2, 5 and 8.
        EXPECT_EQ(spoken[i].text, i % 3 == 2 ? QStringLiteral("Up you get.") : QStringLiteral("Morning, Anna.")) << i;
    }
    const QList<Sound> chimes = [this] {
        QList<Sound> found;
        for (const Sound& sound : sounds)
            if (sound.method == u"chime")
                found.append(sound);
        return found;
    }();
    ASSERT_EQ(chimes.size(), 11);
    EXPECT_DOUBLE_EQ(chimes[0].volume, 0.4);
    // Index 4 is the first at full volume, as 0.4 + 4 × 0.15 gives 1.0: the chimes rise together
    // with the lines.
    EXPECT_DOUBLE_EQ(chimes[4].volume, 1.0);
    EXPECT_TRUE(ring->soundOver());
    ASSERT_TRUE(find<StyledText>("silenced"));
    EXPECT_EQ(find<StyledText>("silenced")->text(), t()->alarmRingSilenced());
    // The nudge is only heard. The text on the page remains the greeting.
    EXPECT_EQ(ring->phraseText(), QStringLiteral("Morning, Anna."));
}

// Before it rings, the page asks the host whether the alarm has been stopped and which mode to
// open in. Both answers can keep it from making a sound.
TEST_F(AlarmRingTest, StartFollowsTheHostsModeAndStoppedState)
{
    // Stopped before the page came: it closes without a sound.
    host.answer(kAlarm, QStringLiteral("stoppedAlready"), true);
    mount();
    ASSERT_TRUE(waitUntil([this] { return hostMethods().contains("close"); }, 5000));
    // The page stays busy after asking to be closed, so its controls cannot start something else
    // while it goes away.
    EXPECT_TRUE(ring->busy());
    EXPECT_TRUE(sounds.isEmpty());

    // The photo step: silent, the texts shown, the camera asked for.
    window.reset();
    host.calls.clear();
    // The empty answer takes back the one from the first half; the fake host would otherwise
    // report the alarm as stopped again.
    host.answer(kAlarm, QStringLiteral("stoppedAlready"), QVariant());
    host.answer(kAlarm, QStringLiteral("mode"), QStringLiteral("photo"));
    // A refused unlock ends the photo step before the camera, which is enough to see that the page
    // asked.
    host.answer(kAlarm, QStringLiteral("unlock"), false);
    mount();
    ASSERT_TRUE(waitUntil([this] { return hostMethods().contains("unlock"); }, 5000));
    EXPECT_TRUE(ring->quiet());
    EXPECT_EQ(ring->phraseText(), QStringLiteral("Morning, Anna."));
    EXPECT_TRUE(sounds.isEmpty());
}

// Each ring has a generation, so a loop that was silenced can end by itself while the next one
// runs. Leaving the window ends generation 0, and the new intent starts generation 1.
TEST_F(AlarmRingTest, NewIntentRingsANewLoopAndTheOldOneEndsQuietly)
{
    mount();
    // Two repeats, then the user leaves the window: silent.
    ASSERT_TRUE(waitUntil([this] { return lines().size() == 1 && !clock->timers.isEmpty(); }, 5000));
    clock->fireNext();
    ASSERT_TRUE(waitUntil([this] { return lines().size() == 2 && !clock->timers.isEmpty(); }, 5000));
    hostSends(QStringLiteral("left"));
    ASSERT_TRUE(waitUntil([this] { return ended.contains(0); }, 5000));
    EXPECT_TRUE(ring->quiet());
    EXPECT_TRUE(hostMethods().contains("stop"));
    // The loop was cut short and did not use up its ten minutes, so the page must not report the
    // ring as over.
    EXPECT_FALSE(ring->soundOver());

    // Cleared so that the volumes checked below belong to the new loop.
    sounds.clear();
    hostSends(QStringLiteral("newIntent"), QStringLiteral("ring"));
    ASSERT_TRUE(waitUntil([this] { return !lines().isEmpty(); }, 5000));
    EXPECT_EQ(ring->ringGeneration(), 1);
    EXPECT_DOUBLE_EQ(sounds[0].volume, 0.4) << "from the start again";
    EXPECT_DOUBLE_EQ(lines()[0].volume, 0.4);
    runLoop(1);
    // The new loop gets its own ten minutes and so rings eleven times, whatever the first one had
    // used.
    EXPECT_EQ(lines().size(), 11);
    EXPECT_TRUE(ring->soundOver());
}

// With a ready voice the lines are rendered to files and the host plays them. If that fails, the
// host speaks the text itself, so the alarm is never silent.
TEST_F(AlarmRingTest, LinesAreRenderedOnceOrSpokenByTheHost)
{
    auto voices = std::make_shared<ScriptedVoices>();
    voices->dir = home.path();
    AlarmVoices::install(voices);
    mount();
    runLoop();
    EXPECT_EQ(lines()[0].method, QStringLiteral("playFile"));
    EXPECT_EQ(lines()[0].text, home.path() + "/alarm-phrase.wav");
    EXPECT_EQ(lines()[2].text, home.path() + "/alarm-nudge.wav");
    // Eleven rings need only the phrase and the nudge, so the files are used again for the
    // repeats.
    EXPECT_EQ(voices->rendered.size(), 2) << "each line once per loop";

    // A rendering failure: the host speaks.
    window.reset();
    sounds.clear();
    ended.clear();
    // Drops what the first page left waiting, so that the second one starts with its own timers
    // only.
    clock->timers.clear();
    voices->fails = true;
    mount();
    ASSERT_TRUE(waitUntil([this] { return !lines().isEmpty(); }, 5000));
    EXPECT_EQ(lines()[0].method, QStringLiteral("speak"));
}

// Nothing to read the lines from and no word on the voice: the ring goes on with the localised lines.
TEST_F(AlarmRingTest, UnreadableTextsAndAFailedVoiceCheckStillRing)
{
    // The lines are looked for on the server and in the offline file. A missing file and the 503
    // below close both ways, and the localised texts remain.
    AlarmTexts::setOfflineAssetForTesting(home.path() + QStringLiteral("/missing.json"));
    server.on("GET", "/api/alarm").reply(Reply::status(503));
    auto voices = std::make_shared<ScriptedVoices>();
    // The check raises an error instead of answering no. It has to count as a voice that is not
    // ready and must not end the ring.
    voices->readyFails = true;
    AlarmVoices::install(voices);
    mount();
    runLoop();
    const QList<Sound> spoken = lines();
    ASSERT_EQ(spoken.size(), 11);
    EXPECT_EQ(spoken[0].method, QStringLiteral("speak"));
    EXPECT_EQ(spoken[0].text, t()->alarmOfflineFallback(QStringLiteral("Anna")));
    EXPECT_EQ(spoken[2].text, t()->alarmOfflineNudge(QStringLiteral("Anna")));
    // After the failed check no rendering is attempted, so the host speaks each line.
    EXPECT_TRUE(voices->rendered.isEmpty());
    EXPECT_EQ(ring->phraseText(), t()->alarmOfflineFallback(QStringLiteral("Anna")));
    EXPECT_TRUE(ring->soundOver());
}

// The user's own words either replace the greeting or are added to it. They are sent to the speak
// service for phonemes, and a voice that needs those renders the line only if they came.
TEST_F(AlarmRingTest, OwnWordsOfTheFiredAlarm)
{
    struct Case {
        const char* name;
        const char* fired;
        Reply speak;
        QString shown;
        // Whether the phrase ends up with phonemes, and so whether it is rendered or spoken by the
        // host.
        bool phonemes;
    };
    // In the first case text_only leaves just "Flight at ten", and the reply brings its phonemes.
    // In the second "Laptop" is joined to the greeting, and the failed request leaves the whole
    // line without phonemes.
    const Case cases[] = {
        { "text-only: the own words alone", R"({"id":1,"hour":6,"minute":0,"text":"Flight at ten","text_only":true})",
            Reply::json(QJsonObject { { "text", "Flight at ten" }, { "phonemes", QJsonArray { QJsonArray { 1 } } } }),
            "Flight at ten", true },
        { "joined, own words not voiced: no phonemes", R"({"id":1,"hour":6,"minute":0,"text":"Laptop"})",
            Reply::status(500), "Morning, Anna. Laptop", false },
    };
    for (const Case& c : cases) {
        window.reset();
        sounds.clear();
        ended.clear();
        clock->timers.clear();
        auto voices = std::make_shared<ScriptedVoices>();
        // Makes the phonemes matter. A voice that reads plain text would render the line in both
        // cases.
        voices->plainText = false;
        voices->dir = home.path();
        AlarmVoices::install(voices);
        host.answer(kAlarm, QStringLiteral("fired"), QString::fromLatin1(c.fired));
        server.on("POST", "/api/speak").reply(c.speak);
        mount();
        runLoop();
        EXPECT_EQ(ring->phraseText(), c.shown) << c.name;
        // A voice that needs phonemes renders only a line that has them.
        EXPECT_EQ(voices->rendered.size(), c.phonemes ? 1 : 0) << c.name;
        if (!c.phonemes)
            EXPECT_EQ(lines()[0].method, QStringLiteral("speak")) << c.name;
        else
            EXPECT_EQ(lines()[0].method, QStringLiteral("playFile")) << c.name;
        // The nudge has no phonemes in the server's reply, so the host speaks it even where the
        // phrase is played from a file.
        EXPECT_EQ(lines()[2].method, QStringLiteral("speak")) << c.name << ": the nudge still comes";
        EXPECT_EQ(lines()[2].text, QStringLiteral("Up you get.")) << c.name;
        // Only the own words are sent, without the greeting. The first letter of the case's name
        // chooses the expected text, so the text-only case has to keep a name that begins with
        // "t".
        EXPECT_EQ(server.requests(QStringLiteral("/api/speak")).last().json(),
            (QJsonObject { { "text", c.name[0] == 't' ? "Flight at ten" : "Laptop" }, { "lang", "en" } }))
            << c.name;
    }
}

// Covers the choice of a later time: the calculation, a sheet closed without a choice, and a host
// that cannot postpone by itself, for which the server does it.
TEST_F(AlarmRingTest, LaterPostponesOrStaysSilent)
{
    // A number of minutes is added as it is, while a time of day means its next occurrence. The
    // minute that is running counts as past, so 6:00 at 6:00 gives tomorrow, and 6:01 is a minute
    // away.
    EXPECT_EQ(AlarmRing::_laterTime(kStart, 30, std::nullopt), kStart.addSecs(1800));
    EXPECT_EQ(AlarmRing::_laterTime(kStart, std::nullopt, QTime(6, 0)), kStart.addDays(1)) << "the current minute";
    EXPECT_EQ(AlarmRing::_laterTime(kStart, std::nullopt, QTime(6, 1)), kStart.addSecs(60));

    mount();
    ASSERT_TRUE(waitUntil([this] { return !lines().isEmpty(); }, 5000));
    // The sheet closed without a choice: silent, every control on.
    auto run = [](AlarmRing* r, bool& done) -> QCoro::Task<void> {
        // The lambda captures nothing and gets its values as parameters, since those are kept in
        // the coroutine's frame while captures would stay in the lambda. The flag is passed by
        // reference and has to outlive the task.
        co_await r->_later();
        done = true;
    };
    bool done = false;
    auto first = run(ring, done);
    AppSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<AppSheet*>("laterSheet")) != nullptr; }, 5000));
    // Finishing without a value is what the page sees when the sheet is closed without a choice.
    sheet->finish();
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    // Opening the sheet already silenced the alarm. Closing it does not start the sound again, but
    // gives the controls back.
    EXPECT_TRUE(ring->quiet());
    EXPECT_FALSE(ring->busy());
    EXPECT_TRUE(button("snooze")->isEnabled());
    EXPECT_TRUE(button("later")->isEnabled());

    // A host without postpone: the server, then its alarms to the host, then dismiss.
    host.refuse(kAlarm, QStringLiteral("localWakeAction"));
    // The server answers the postponement with the new alarm list, which the page then has to pass
    // on to the host.
    server.on("POST", "/api/alarm")
        .reply(Reply::json(QJsonObject { { "alarms",
            QJsonArray { QJsonObject { { "id", 1 }, { "hour", 6 }, { "minute", 30 }, { "skip", "2025-03-10" } } } } }));
    done = false;
    auto second = run(ring, done);
    // The first sheet may still be among the window's children. The check for a finished one keeps
    // the test from using it again.
    ASSERT_TRUE(waitUntil(
        [&] { return (sheet = window->findChild<AppSheet*>("laterSheet")) != nullptr && !sheet->isFinished(); }, 5000));
    sheet->finish(30);
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    // The page's own GET for the texts went to the same path, so one request is taken off the
    // count.
    ASSERT_EQ(server.requests(QStringLiteral("/api/alarm")).size() - 1, 1);
    EXPECT_EQ(server.requests(QStringLiteral("/api/alarm")).last().json(),
        (QJsonObject { { "action", "postpone" }, { "at", "06:30" } }));
    const QList<FakeHost::Call> saves = host.callsTo(kAlarm, QStringLiteral("save"));
    ASSERT_EQ(saves.size(), 1);
    // The host must learn of the skipped date, or the alarm would ring by its old entry on the
    // same day as well.
    EXPECT_TRUE(saves[0].arguments.toMap().value("json").toString().contains("\"skip\":\"2025-03-10\""));
    EXPECT_TRUE(hostMethods().contains("dismiss"));
    // After a successful postponement the page is closing and stays busy, unlike after the sheet
    // that was closed without a choice.
    EXPECT_TRUE(ring->busy());
}

TEST_F(AlarmRingTest, PickATimeOnTheCurrentMinuteMeansTomorrow)
{
    mount();
    ASSERT_TRUE(waitUntil([this] { return !lines().isEmpty(); }, 5000));
    bool done = false;
    auto run = [](AlarmRing* r, bool& finished) -> QCoro::Task<void> {
        co_await r->_later();
        finished = true;
    };
    auto task = run(ring, done);
    AppSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<AppSheet*>("laterSheet")) != nullptr; }, 5000));
    // The value -1 is the entry for a time of one's own; it opens the picker instead of postponing
    // by minutes.
    sheet->finish(-1);
    QWidget* picker = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (picker = window->findChild<QWidget*>("settingTimePicker")) != nullptr; }, 5000));
    auto* edit = picker->findChild<QTimeEdit*>("time");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->time(), QTime(6, 30)) << "the picker opens half an hour ahead";
    // The same minute as the present one, which the calculation has to take as tomorrow at 6:00
    // and not as now.
    edit->setTime(QTime(6, 0));
    picker->findChild<QPushButton*>("confirm")->click();
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    const QList<FakeHost::Call> actions = host.callsTo(kAlarm, QStringLiteral("localWakeAction"));
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0].arguments.toMap().value("action"), QVariant("postpone"));
    // The host gets the moment as milliseconds since the epoch, so the date is part of it and
    // "tomorrow" is not lost.
    EXPECT_EQ(actions[0].arguments.toMap().value("until").toLongLong(), kStart.addDays(1).toMSecsSinceEpoch());
    EXPECT_TRUE(hostMethods().contains("dismiss"));
}

// A host that answers with an error differs from one that does not know the method: there is no
// way round through the server. Its message is shown, and the page becomes usable again.
TEST_F(AlarmRingTest, AHostErrorOnLaterOrUpClearsBusyAndSaysSo)
{
    host.fail(kAlarm, QStringLiteral("localWakeAction"), QStringLiteral("refused"));
    mount();
    ASSERT_TRUE(waitUntil([this] { return !lines().isEmpty(); }, 5000));
    auto later = [](AlarmRing* r, bool& done) -> QCoro::Task<void> {
        co_await r->_later();
        done = true;
    };
    bool done = false;
    auto task = later(ring, done);
    AppSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<AppSheet*>("laterSheet")) != nullptr; }, 5000));
    sheet->finish(60);
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    EXPECT_FALSE(ring->busy());
    EXPECT_TRUE(button("main")->isEnabled());
    EXPECT_TRUE(waitUntil([this] { return toastText() == QStringLiteral("refused"); }, 5000));
    // The alarm was not postponed, so dismissing it here would lose the wake-up.
    EXPECT_FALSE(hostMethods().contains("dismiss"));

    button("main")->click(); // I'm up: the host refuses too
    ASSERT_TRUE(
        waitUntil([this] { return host.callsTo(kAlarm, "localWakeAction").size() == 2 && !ring->busy(); }, 5000));
    EXPECT_TRUE(button("main")->isEnabled());

    // Ten more minutes, and a window that will not close: the page is usable again each time.
    button("snooze")->click();
    ASSERT_TRUE(
        waitUntil([this] { return host.callsTo(kAlarm, "localWakeAction").size() == 3 && !ring->busy(); }, 5000));
    EXPECT_TRUE(button("snooze")->isEnabled());
    // Fails the last step as well: the page has been told that the alarm is stopped, but the
    // window refuses to close.
    host.fail(kAlarm, QStringLiteral("close"), QStringLiteral("stuck"));
    hostSends(QStringLiteral("stopped"));
    ASSERT_TRUE(waitUntil([this] { return !host.callsTo(kAlarm, "close").isEmpty() && !ring->busy(); }, 5000));
    EXPECT_TRUE(waitUntil([this] { return toastText() == QStringLiteral("stuck"); }, 5000));
}

// An alarm that is stopped elsewhere normally closes the page. With an answer to the user's note
// on screen it stays, shows that it has ended and waits for the user.
TEST_F(AlarmRingTest, StoppedElsewhereKeepsAReplyOnScreen)
{
    server.on("POST", "/api/chat").reply(Reply::json(QJsonObject { { "reply", "Good luck today!" } }));
    server.on("GET", "/api/protocol").reply(Reply::json(QJsonObject {}));
    mount();
    ASSERT_TRUE(waitUntil([this] { return !lines().isEmpty(); }, 5000));

    // A note of blanks sends nothing.
    ring->noteField()->setText(QStringLiteral("   "));
    await(ring->_write());
    EXPECT_TRUE(server.requests(QStringLiteral("/api/chat")).isEmpty());
    EXPECT_FALSE(ring->reply());

    ring->noteField()->setText(QStringLiteral(" Running late "));
    await(ring->_write());
    ASSERT_EQ(server.requests(QStringLiteral("/api/chat")).size(), 1);
    // The blanks at both ends are removed before the note is sent.
    EXPECT_EQ(server.requests(QStringLiteral("/api/chat"))[0].json().value("text"), QJsonValue("Running late"));
    EXPECT_EQ(ring->reply(), QStringLiteral("Good luck today!"));
    // The field is emptied only after a successful reply; a failed note keeps its text, as a later
    // test shows.
    EXPECT_TRUE(ring->noteField()->text().isEmpty());
    EXPECT_EQ(server.requests(QStringLiteral("/api/protocol")).size(), 1) << "a done wake mode is looked for";

    hostSends(QStringLiteral("stopped"));
    EXPECT_TRUE(ring->finished());
    // This is the difference from a page without a reply, which asks the host to close at once.
    EXPECT_FALSE(hostMethods().contains("close"));
    ASSERT_TRUE(find<StyledText>("ended"));
    EXPECT_EQ(find<StyledText>("ended")->text(), t()->alarmEnded());
    ASSERT_TRUE(button("closeWide"));
    // The alarm is over, so the button for getting up is replaced by the one that closes the page.
    EXPECT_FALSE(button("main"));

    // Once the user leaves the window, the reply is no longer being read and the page may close.
    hostSends(QStringLiteral("left"));
    EXPECT_TRUE(hostMethods().contains("close"));
    EXPECT_TRUE(ring->busy());
}

// Both a click into the note field and a key typed there silence the ring, so that nobody has to
// write against the noise.
TEST_F(AlarmRingTest, TypingANoteSilencesTheAlarm)
{
    mount();
    ASSERT_TRUE(waitUntil([this] { return !lines().isEmpty(); }, 5000));
    QTest::mouseClick(ring->noteField(), Qt::LeftButton);
    EXPECT_TRUE(ring->quiet()) << "a click into the field";
    EXPECT_TRUE(waitUntil([this] { return hostMethods().contains("stop"); }, 5000));

    // The new intent makes the page loud again; otherwise the key could not be shown to silence
    // it.
    hostSends(QStringLiteral("newIntent"), QStringLiteral("ring"));
    ASSERT_FALSE(ring->quiet());
    QTest::keyClick(ring->noteField(), Qt::Key_L);
    EXPECT_TRUE(ring->quiet()) << "a key typed there";
    // The key that silences the alarm still reaches the field, so the first letter is not lost.
    EXPECT_EQ(ring->noteField()->text(), QStringLiteral("l"));
}

// A redraw of the page must not rebuild the field that is being typed in, as that would drop the
// focus and the text.
TEST_F(AlarmRingTest, ANoteBeingTypedKeepsItsFocusWhileThePageChanges)
{
    // Shortens the interval at which the page refreshes its time. It is set before mounting, so
    // the page starts with it.
    clock->tick = 20ms;
    mount();
    window->activateWindow();
    // A widget has the focus only in an active window, so the focus checks below would fail
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(waitUntil([this] { return !lines().isEmpty(); }, 5000));
    QTest::mouseClick(ring->noteField(), Qt::LeftButton);
    QTest::keyClicks(ring->noteField(), QStringLiteral("Run"));
    ASSERT_TRUE(ring->noteField()->hasFocus());

    // The clock ticks and the host rings again: the typing goes on in the same field.
    const QString before = ring->findChild<StyledText*>(QStringLiteral("clock"))->text();
    // Two minutes, so that the text of the clock has to change and shows that the page was really
    // refreshed.
    clock->at = clock->at.addSecs(120);
    EXPECT_TRUE(waitUntil(
        [this, before] { return ring->findChild<StyledText*>(QStringLiteral("clock"))->text() != before; }, 2000));
    hostSends(QStringLiteral("newIntent"), QStringLiteral("ring"));
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(ring->noteField()->hasFocus());
    QTest::keyClicks(ring->noteField(), QStringLiteral("ning late"));
    // "Run" from before the changes and "ning late" from after them join up only if the field has
    // kept its content and its cursor.
    EXPECT_EQ(ring->noteField()->text(), QStringLiteral("Running late"));
}

// On an error the page shows some text in the place of the reply, and the note stays in the field
// so that it can be sent again.
TEST_F(AlarmRingTest, AFailedNoteKeepsItsText)
{
    server.on("POST", "/api/chat")
        .reply(Reply::json(QJsonObject { { "error", "busy" }, { "message", "Try later" } }, 503));
    mount();
    ring->noteField()->setText(QStringLiteral("Late"));
    await(ring->_write());
    ASSERT_TRUE(ring->reply());
    EXPECT_FALSE(ring->reply()->isEmpty());
    EXPECT_EQ(ring->noteField()->text(), QStringLiteral("Late"));
    EXPECT_FALSE(ring->sending());
}

// Getting up leads to one of two ends: a brief with sections is shown on the page, while one
// without them dismisses the alarm straight away.
TEST_F(AlarmRingTest, UpShowsTheBriefOrDismisses)
{
    const QJsonObject withSections { { "sections",
        QJsonArray { QJsonObject {
            { "title", "Today" }, { "items", QJsonArray { QJsonObject { { "text", "Call mum" } } } } } } } };
    server.on("GET", "/api/brief").reply(Reply::json(withSections));
    mount();
    ASSERT_TRUE(waitUntil([this] { return !lines().isEmpty(); }, 5000));
    await(ring->_up());
    EXPECT_TRUE(hostMethods().contains("wakeStop"));
    EXPECT_TRUE(ring->finished());
    // The page is finished but not busy, because the user still has the brief to read and a button
    // to press.
    EXPECT_FALSE(ring->busy());
    ASSERT_TRUE(ring->brief());
    EXPECT_TRUE(find<QWidget>("brief"));
    EXPECT_FALSE(hostMethods().contains("dismiss"));
    EXPECT_EQ(host.callsTo(kAlarm, "localWakeAction")[0].arguments.toMap().value("action"), QVariant("up"));

    // A brief with only a phrase: no brief, the alarm is dismissed.
    window.reset();
    // The checks look through the recorded calls, so those of the first half have to go.
    host.calls.clear();
    server.on("GET", "/api/brief").reply(Reply::json(QJsonObject { { "phrase", "Nice day." } }));
    mount();
    await(ring->_up());
    EXPECT_TRUE(hostMethods().contains("dismiss"));
    EXPECT_FALSE(ring->brief());
    EXPECT_TRUE(ring->busy());
}

// Without a connection the brief comes from the disk cache. The newest entry is not taken blindly:
// it is yesterday's and has no items, so the older home reply with today's brief has to win.
TEST_F(AlarmRingTest, UpOfflineTakesTheNewestStoredBriefThatHasContent)
{
    // The real time is used here and not kStart, because the stored brief is dated by the real
    // current date.
    const QDateTime now = QDateTime::currentDateTime();
    const QJsonArray sections { QJsonObject {
        { "title", "Today" }, { "items", QJsonArray { QJsonObject { { "text", "Water the plants" } } } } } };
    // The older home reply holds a brief for today; the newer stored brief is yesterday's.
    appclock::set([now] { return now.addSecs(-7200); });
    await(DiskCache::write(
        QStringLiteral("/api/home?brief=1"), QJsonObject { { "brief", QJsonObject { { "sections", sections } } } }));
    // The cache entries are to get different ages: the home reply two hours and the brief one
    // hour.
    appclock::set([now] { return now.addSecs(-3600); });
    await(DiskCache::write(QStringLiteral("/api/brief"),
        QJsonObject { { "date", QDate::currentDate().addDays(-1).toString(Qt::ISODate) },
            { "sections", QJsonArray { QJsonObject { { "title", "Old" } } } } }));
    // Back to the real clock before the page looks at the entries, so that they count as one and
    // two hours old.
    appclock::set({});
    server.on("GET", "/api/brief").reply(Reply::status(503));

    mount();
    await(ring->_up());
    ASSERT_TRUE(ring->brief());
    // Comparing the sections shows which entry was used, as the other one holds only the title
    // "Old".
    EXPECT_EQ(ring->brief()->value("sections").toArray(), sections);
    EXPECT_TRUE(ring->finished());
}

// Walks through the photo step: a refused unlock, two rejected photos and an accepted one. After
// each photo the picture and the camera mark have to be gone.
TEST_F(AlarmRingTest, PhotoChecks)
{
    server.on("GET", "/api/alarm").reply(Reply::json(QJsonObject { { "date", "2025-03-10" }, { "photo", true } }));
    server.on("POST", "/api/upload").reply(Reply::json(QJsonObject { { "id", "x" } }));
    server.on("POST", "/api/alarm/photo").reply(Reply::json(QJsonObject { { "ok", false } }));
    // Makes a small file with a fixed content and returns its path. The server's scripted verdict
    // decides the outcome, so it need not be a picture.
    const auto photo = [this](const QString& name) {
        const QString path = home.path() + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(100, 'j'));
        return path;
    };
    // Reads the folder again on each call, so it can be used after each photo.
    const auto attachments
        = [this] { return QDir(appSupportDir() + QStringLiteral("/attachments")).entryList(QDir::Files); };
    mount();
    ASSERT_TRUE(waitUntil([this] { return ring->photoRequired(); }, 5000));
    EXPECT_EQ(button("main")->text(), t()->alarmPhotoTake());

    // "unlock" false: the camera stays closed.
    host.answer(kAlarm, QStringLiteral("unlock"), false);
    await(ring->_photo());
    EXPECT_EQ(camera->taken, 0);
    EXPECT_TRUE(ring->quiet());

    // Two rejections: "Snap again" and "Accept as is"; the files are gone each time.
    host.answer(kAlarm, QStringLiteral("unlock"), QVariant());
    camera->photos = { photo("a.jpg"), photo("b.jpg") };
    await(ring->_photo());
    EXPECT_EQ(ring->photoTries(), 1);
    EXPECT_EQ(ring->photoRemark(), t()->alarmPhotoRetry());
    // The way out is not offered after a single rejection. It appears with the second.
    EXPECT_FALSE(button("acceptAnyway"));
    await(ring->_photo());
    EXPECT_EQ(ring->photoTries(), 2);
    EXPECT_EQ(button("main")->text(), t()->alarmPhotoAgain());
    ASSERT_TRUE(button("acceptAnyway"));
    // The originals are removed too, not just the copies that were made for the upload.
    EXPECT_FALSE(QFile::exists(home.path() + "/a.jpg") || QFile::exists(home.path() + "/b.jpg"));
    EXPECT_TRUE(attachments().isEmpty());
    EXPECT_FALSE(QFile::exists(AlarmRing::_cameraMark()));
    // The mark's folder must give the group and other users no right at all, so the permissions
    // are masked with all six bits and nothing may remain.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_FALSE(QFileInfo(QFileInfo(AlarmRing::_cameraMark()).path()).permissions() & others)
        << "the camera mark's folder is the user's alone";

    // Accepted without words: straight to I'm up.
    server.on("POST", "/api/alarm/photo").reply(Reply::json(QJsonObject { { "ok", true }, { "say", "" } }));
    camera->photos = { photo("c.jpg") };
    server.on("GET", "/api/brief").reply(Reply::json(QJsonObject {}));
    await(ring->_photo());
    EXPECT_TRUE(hostMethods().contains("dismiss"));
    // A spoken remark would set a timer so that it can be read. With an empty "say" none may be
    // due at that distance from now, as the page goes on at once.
    EXPECT_TRUE(clock->timers.isEmpty()
        || std::none_of(clock->timers.begin(), clock->timers.end(),
            [this](const FakeClock::Timer& t) { return t.due == clock->at.addMSecs(clock->remark.count()); }))
        << "no pause to read a remark";
    EXPECT_TRUE(attachments().isEmpty());
}

TEST_F(AlarmRingTest, AnUnlockThatNeverAnswersKeepsTheCameraClosed)
{
    // The request is taken but never answered, which is different from an error: only the page's
    // own time limit can end the wait.
    host.hold(kAlarm, QStringLiteral("unlock"));
    mount();
    ASSERT_TRUE(waitUntil([this] { return !lines().isEmpty(); }, 5000));
    bool done = false;
    auto run = [](AlarmRing* r, bool& finished) -> QCoro::Task<void> {
        co_await r->_photo();
        finished = true;
    };
    // The fake time at which the page asks, so that the length of its wait can be measured
    // afterwards.
    const QDateTime asked = clock->at;
    auto task = run(ring, done);
    ASSERT_TRUE(waitUntil([this] { return !host.held.isEmpty(); }, 5000));
    // The host stays silent while the clock runs on.
    while (!done) {
        // The page waits on the fake clock, so its limit comes only if the timers are fired one
        // after another. Those of the ringing loop may be among them.
        ASSERT_TRUE(waitUntil([&] { return done || !clock->timers.isEmpty(); }, 5000));
        if (!done)
            clock->fireNext();
    }
    // The page has to give the user at least a minute to unlock before it gives up.
    EXPECT_GE(asked.secsTo(clock->at), 60);
    EXPECT_EQ(camera->taken, 0);
    EXPECT_TRUE(ring->quiet());
    // Giving up must leave the page usable, so that the user can try the photo again.
    EXPECT_FALSE(ring->disabled());
    EXPECT_FALSE(QFile::exists(AlarmRing::_cameraMark()));
}

// A required photo must not trap the user on a machine that cannot take one, so the step goes
// straight on to getting up.
TEST_F(AlarmRingTest, WithoutACameraTheWakeUpCountsAsConfirmed)
{
    server.on("GET", "/api/alarm").reply(Reply::json(QJsonObject { { "date", "2025-03-10" }, { "photo", true } }));
    server.on("GET", "/api/brief").reply(Reply::json(QJsonObject {}));
    camera = nullptr; // the desktop's own camera: there is none on this machine
    // The result depends on the hardware: with a real camera the page would open it and wait for a
    // person.
    if (cameraAvailable())
        GTEST_SKIP() << "this machine has a camera";
    mount();
    ASSERT_TRUE(waitUntil([this] { return ring->photoRequired(); }, 5000));
    await(ring->_photo());
    const QList<FakeHost::Call> actions = host.callsTo(kAlarm, QStringLiteral("localWakeAction"));
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0].arguments.toMap().value("action"), QVariant("up"));
    EXPECT_TRUE(hostMethods().contains("dismiss"));
    EXPECT_FALSE(QFile::exists(AlarmRing::_cameraMark()));
}

// If the server gives no verdict within the time limit, the user is believed: the wake-up goes on
// and no rejected try is counted.
TEST_F(AlarmRingTest, APhotoCheckThatTakesTooLongCountsAsAccepted)
{
    server.on("GET", "/api/alarm").reply(Reply::json(QJsonObject { { "date", "2025-03-10" }, { "photo", true } }));
    server.on("POST", "/api/upload").reply(Reply::hold());
    server.on("GET", "/api/brief").reply(Reply::json(QJsonObject {}));
    mount();
    ASSERT_TRUE(waitUntil([this] { return ring->photoRequired(); }, 5000));
    const QString path = home.path() + "/slow.jpg";
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(100, 'j'));
    }
    bool done = false;
    // The path is passed by value, so the coroutine has its own copy while it waits for the
    // server.
    auto run = [](AlarmRing* r, QString p, bool& finished) -> QCoro::Task<void> {
        co_await r->_check(p);
        finished = true;
    };
    auto task = run(ring, path, done);
    ASSERT_TRUE(waitUntil([this] { return !server.requests(QStringLiteral("/api/upload")).isEmpty(); }, 5000));
    EXPECT_TRUE(ring->checking());
    ASSERT_TRUE(waitUntil([this] { return !clock->timers.isEmpty(); }, 5000));
    // Keeps only the timer that ends the check, recognised by its distance from now. Otherwise
    // fireNext() could run a repeat of the ring that is due earlier.
    clock->timers.erase(
        std::remove_if(clock->timers.begin(), clock->timers.end(),
            [this](const FakeClock::Timer& t) { return t.due != clock->at.addMSecs(clock->check.count()); }),
        clock->timers.end());
    clock->fireNext(); // the minute is up
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    EXPECT_FALSE(ring->checking());
    EXPECT_EQ(ring->photoTries(), 0);
    EXPECT_TRUE(hostMethods().contains("localWakeAction")) << "no verdict: accepted";
    // The photo is removed even though its upload never finished.
    EXPECT_FALSE(QFile::exists(path));
    // Lets the held request end, with an answer that comes after the check has been given up.
    server.release(Reply::json(QJsonObject { { "id", "late" } }));
}

// Deletes the page while it is waiting for its texts, and lets the answer arrive afterwards.
TEST_F(AlarmRingTest, ClosedMidRing)
{
    server.on("GET", "/api/alarm").reply(Reply::hold());
    mount();
    ASSERT_TRUE(waitUntil([this] { return !server.requests(QStringLiteral("/api/alarm")).isEmpty(); }, 5000));
    // A guarded pointer, as ring itself would dangle and could not show that the page was deleted.
    QPointer<AlarmRing> gone = ring;
    window.reset();
    EXPECT_FALSE(gone);
    server.release(Reply::json(QJsonObject {}));
    // Gives the late reply time to be delivered. Code that went on with the deleted page would run
    // within this pause.
    waitUntil([] { return false; }, 100);
}

// Both themes at 1440×900, kept in the temp folder to be looked at.
TEST_F(AlarmRingTest, Screenshot)
{
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        // The theme is set before the page is built, so its widgets are created with the right
        // colours.
        applyTheme(buildTheme(*set));
        sounds.clear();
        mount();
        window->setAutoFillBackground(true);
        ASSERT_TRUE(waitUntil([this] { return lines().size() == 1; }, 5000));
        // Gives the page time to finish its layout and drawing before the picture is taken.
        waitUntil([] { return false; }, 200);
        // The picture is not compared with anything, and the fixed names mean that a later run
        // overwrites it.
        window->grab().toImage().save(QDir::temp().filePath(
            QStringLiteral("dorvo-alarm-ring-%1.png").arg(set == &AppTokens::light ? "light" : "dark")));
    }
    // The theme belongs to the whole application, so the light one is put back for the tests that
    // follow.
    applyTheme(buildTheme(AppTokens::light));
}

} // namespace

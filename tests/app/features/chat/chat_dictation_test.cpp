// Voice input in the chat: the engine choice at the first press, phrases joining the composer, a
// send that waits for the last phrase, and the ways a recording ends, over a scripted engine whose
// sessions record from a scripted microphone.
#include "app/fake_host.h"
#include "app/features/chat/chat_play.h"
#include "app/speech/scripted_recorder.h"

#include "appearance.h"
#include "chat_voice.h"
#include "features/chat/chat.h"
#include "features/chat/view/conversation_view.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/caps.h"
#include "platform/host_channel.h"
#include "platform/platform_error.h"
#include "prefs.h"
#include "speech_failure.h"
#include "stt_engine.h"
#include "stt_session.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/tap_surface.h"

#include "support/memory_store.h"

#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <qcoro/qcorotimer.h>

using namespace chattest;
using namespace std::chrono_literals;

using testsupport::MemoryStore;

namespace {

// Recordings through the real session on a scripted microphone; each phrase is answered by the
// next scripted answer (a text after a delay, or a failure).
class ScriptedEngine : public DictationEngine {
public:
    // One scripted reply to one phrase. The text comes back after the delay, unless failure holds
    // a value, which is then thrown after that same delay. An empty text plays a phrase in which
    // no words were found.
    struct Answer {
        QString text;
        std::chrono::milliseconds delay { 0 };
        std::optional<QString> failure;
    };
    bool ready = true;
    std::function<void()> startFailure; // throws when set
    // start() stays suspended while holdStart is true and released is false. Setting released lets
    // it go on and also disarms later holds until it is cleared again.
    bool holdStart = false;
    bool released = false;
    // Used up in order by asked, which runs on across recordings. A test that replaces the list
    // halfway has to set asked back to 0 as well.
    QList<Answer> answers;
    int asked = 0;
    QList<bool> starts; // on-device or not, per start
    QList<int> voiceGenerationAtStart;

    QCoro::Task<bool> onDeviceReady() override { co_return ready; }
    QCoro::Task<std::shared_ptr<DictationSession>> start(bool onDevice, std::function<void(QString)> onPhrase) override
    {
        // Both lists grow before the hold and before any failure, so their size counts attempts,
        // not successful recordings. Tests use it to know that a start has reached the hold.
        starts.append(onDevice);
        voiceGenerationAtStart.append(ChatVoice::instance().generation());
        while (holdStart && !released)
            co_await QCoro::sleepFor(5ms);
        // The exception leaves through the coroutine, so the caller meets it where it awaits the
        // start. No session has been made by then.
        if (startFailure)
            startFailure();
        // The answer is chosen when a phrase is handed over for recognition, not when it is
        // spoken. Past the end of the script the text is "?", so an unexpected extra phrase shows
        // up in the composer.
        QCoro::Task<std::shared_ptr<DictationSession>> recording = DictationSession::_record(
            [this](QVector<float>) { return answer(answers.value(asked++, Answer { QStringLiteral("?") })); },
            std::move(onPhrase));
        co_return co_await std::move(recording);
    }

    // Takes its argument by value because the coroutine may sleep: the frame then holds its own
    // copy, while the temporary made in the lambda is gone by that time.
    static QCoro::Task<QString> answer(Answer answer)
    {
        if (answer.delay.count() > 0)
            co_await QCoro::sleepFor(answer.delay);
        if (answer.failure)
            throw SpeechFailure::general(*answer.failure);
        co_return answer.text;
    }
};

// Drives a real chat screen through its buttons and reads the results from the composer, the
// notices and the texts that reach the scripted chat. A press leads to the installed engine, whose
// session pulls sound from the recorder that RecorderStage exposes as last. The tests feed that
// recorder by hand and wait for the state to settle, since phrases arrive asynchronously.
class ChatDictationTest : public ChatTestBase {
protected:
    void SetUp() override
    {
        ChatTestBase::SetUp();
        // The store, the engine and the host's abilities are process-wide settings, put in place
        // before the screen exists so that it finds them from the start.
        store = std::make_shared<MemoryStore>();
        AppPrefs::instance().setStore(store);
        engine = std::make_shared<ScriptedEngine>();
        DictationEngine::install(engine);
        // A host with a system recogniser, so both engines can be chosen.
        Caps::setSystemDictationForTesting(true);
        Toast::setTimeScale(0.05);
        makeScreen();
    }

    void TearDown() override
    {
        // The window goes first, while the engine is still installed, and the short wait runs the
        // event loop so that coroutines still suspended can finish. Only then are the shared
        // settings put back for the next test.
        window.reset();
        waitUntil([] { return false; }, 20);
        DictationEngine::install(nullptr);
        Caps::setSystemDictationForTesting(std::nullopt);
        Toast::setTimeScale(1);
        HostChannel::setMessenger(nullptr);
        Persona::instance().resetForTesting();
        ChatTestBase::TearDown();
    }

    void makeScreen() { screen = showLoneChatScreen(window); }

    // Writes straight into the store, so the next press finds the engine already picked. "giga"
    // makes start() receive true, "google" makes it receive false.
    void choose(const QString& engineName) { store->values.insert(AppPrefs::kDictationKey, engineName); }
    ChatScreenState* voice() const { return screen->state(); }
    QPlainTextEdit* composer() const { return screen->composer(); }
    TapSurface* mic() const { return screen->view()->micButton(); }

    void press() { mic()->click(); }
    void pressAndListen()
    {
        press();
        // A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(waitUntil([this] { return voice()->listening(); })) << "the recording started";
    }
    // One phrase spoken into the scripted microphone: words, then a pause that cuts it.
    void speak()
    {
        ASSERT_TRUE(recorders.last);
        // Twelve loud frames are the speech, and the 22 nearly silent ones are long enough for the
        // session to close the phrase. Feeding just the loud part leaves a phrase open, which is
        // how other tests stop in the middle of speech.
        recorders.last->feed(pcmFrames(12, 0.1));
        recorders.last->feed(pcmFrames(22, 0.001));
    }
    bool idle() const
    {
        // Covers the whole life of a recording: being started, listening, recognising what is
        // left, and the session object itself. Waiting for just one of these could pass between
        // two stages.
        return !voice()->voiceStarting() && !voice()->listening() && !voice()->recognizing() && !voice()->dictation();
    }
    QStringList notices() const
    {
        QStringList texts;
        for (const Toast* shown : window->findChildren<Toast*>())
            texts << shown->textView()->text();
        return texts;
    }
    AppSheet* openSheet() const { return openDictationSheet(window.get()); }

    std::shared_ptr<MemoryStore> store;
    std::shared_ptr<ScriptedEngine> engine;
    RecorderStage recorders;
    std::unique_ptr<QWidget> window;
    // Owned by the window, so it dangles once the window is reset.
    ChatScreen* screen = nullptr;
};

TEST_F(ChatDictationTest, TheSheetDecidesTheEngineFirst)
{
    // The sheet is up as soon as the click returns, so it can be looked up without waiting. Until
    // it is answered the press counts as starting and the button stays disabled.
    press();
    AppSheet* sheet = openSheet();
    ASSERT_TRUE(sheet) << "first use: no engine stored";
    EXPECT_TRUE(voice()->voiceStarting());
    EXPECT_FALSE(mic()->isEnabled());
    // Finishing without a value is a dismissal: the press ends, no engine is started and no choice
    // is stored.
    sheet->finish();
    ASSERT_TRUE(waitUntil([this] { return idle(); }));
    EXPECT_TRUE(engine->starts.isEmpty()) << "nothing recorded";
    EXPECT_TRUE(mic()->isEnabled());
    EXPECT_FALSE(store->values.contains(AppPrefs::kDictationKey));

    // The on-device engine chosen, but its model is gone: the sheet again at the next press.
    choose("giga");
    engine->ready = false;
    press();
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<StyledText*>("deviceTitle")->text(), t()->dictationRecommended("GigaAM"));
    sheet->finish(QStringLiteral("google"));
    ASSERT_TRUE(waitUntil([this] { return voice()->listening(); }));
    // A single entry proves that neither the dismissed sheet nor the press with the missing model
    // reached start(). The choice made in the sheet also replaces the stored "giga".
    EXPECT_EQ(engine->starts, QList<bool> { false });
    EXPECT_EQ(store->values.value(AppPrefs::kDictationKey), "google");
}

TEST_F(ChatDictationTest, TheSystemEngineIsUnavailableOnThisHost)
{
    // With the scripted engine removed, the press goes through the host channel, where the fake
    // host answers "prepare" with false.
    DictationEngine::install(nullptr);
    // The persona's language decides the locale asked of the host: "en" here becomes "en-US" in
    // the call checked below.
    Persona::instance()._publish(QJsonObject { { "persona", QJsonObject { { "lang", "en" } } } });
    QObject owner;
    auto [hostSide, appSide] = kit::BinaryMessenger::createPair(&owner);
    HostChannel::setMessenger(appSide);
    FakeHost host(hostSide, { QStringLiteral("brisko/dictation") });
    host.answer("brisko/dictation", "prepare", false);
    choose("google");
    press();
    ASSERT_TRUE(waitUntil([this] { return !notices().isEmpty(); }));
    EXPECT_EQ(notices(), QStringList { t()->chatSpeechUnavailable() });
    const auto prepared = host.callsTo("brisko/dictation", "prepare");
    ASSERT_EQ(prepared.size(), 1);
    EXPECT_EQ(prepared[0].arguments, QVariant(QStringLiteral("en-US")));
    EXPECT_TRUE(waitUntil([this] { return idle(); }));
    // The refusal comes before a microphone is opened.
    EXPECT_EQ(recorders.made, 0);
}

TEST_F(ChatDictationTest, PhrasesJoinWhatIsTyped)
{
    choose("giga");
    // Starting from "hi ", the first phrase gives "hi a" without doubling the space, the empty one
    // adds neither text nor space, and the third gives "hi a b", six characters long.
    engine->answers = { { "a" }, { "" }, { "b" }, { "c" } };
    voice()->setComposerText(QStringLiteral("hi "));
    pressAndListen();
    EXPECT_EQ(engine->starts, QList<bool> { true });
    EXPECT_TRUE(screen->view()->dictationLine()->isVisible());
    speak();
    speak();
    speak();
    ASSERT_TRUE(waitUntil([this] { return composer()->toPlainText() == "hi a b"; }))
        << composer()->toPlainText().toStdString();
    EXPECT_EQ(composer()->textCursor().position(), 6) << "the cursor ends after the last phrase";

    composer()->setFocus();
    // Typing during a recording must survive the next phrase: " x" makes "hi a b x", and "c" is
    // joined after it.
    composer()->moveCursor(QTextCursor::End);
    QTest::keyClicks(composer(), " x");
    speak();
    ASSERT_TRUE(waitUntil([this] { return composer()->toPlainText() == "hi a b x c"; }))
        << composer()->toPlainText().toStdString();

    press();
    ASSERT_TRUE(waitUntil([this] { return idle(); }));
    // Stopping after a finished phrase adds nothing. A fifth recognition would have appended the
    // "?" answer.
    EXPECT_EQ(composer()->toPlainText(), "hi a b x c");
}

TEST_F(ChatDictationTest, SendWaitsForTheLastPhrase)
{
    choose("giga");
    // The first phrase is cut by its pause. The second is still open at Send, so stopping has to
    // close it and wait 150 ms for its text before the message may leave.
    engine->answers = { { "one" }, { "two", 150ms } };
    voice()->setComposerText(QStringLiteral("hi"));
    pressAndListen();
    speak();
    ASSERT_TRUE(waitUntil([this] { return composer()->toPlainText() == "hi one"; }));
    recorders.last->feed(pcmFrames(12, 0.1)); // still speaking when Send is pressed
    screen->view()->sendButton()->click();
    ASSERT_TRUE(waitUntil([this] { return play.takenTexts.size() == 1; }, 10000));
    EXPECT_EQ(play.takenTexts, QStringList { "hi one two" }) << "sent once, with the last phrase";
    EXPECT_TRUE(idle());

    // A failing stop: the phrases stay, nothing is sent.
    ASSERT_TRUE(waitUntil([this] { return !voice()->sending() && !voice()->flushing(); }));
    engine->answers = { { "kept" }, { {}, 0ms, QStringLiteral("model crashed") } };
    // The first half used two answers, so the counter is rewound for the new list.
    engine->asked = 0;
    voice()->setComposerText(QString());
    pressAndListen();
    speak();
    ASSERT_TRUE(waitUntil([this] { return composer()->toPlainText() == "kept"; }));
    recorders.last->feed(pcmFrames(12, 0.1));
    screen->view()->sendButton()->click();
    ASSERT_TRUE(waitUntil([this] { return !notices().isEmpty(); }));
    EXPECT_EQ(notices(), QStringList { t()->chatRecognitionError("model crashed") });
    EXPECT_EQ(composer()->toPlainText(), "kept");
    // Time for a wrong send to show up; the count of 1 is the message from the first half.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(play.takenTexts.size(), 1);
    EXPECT_TRUE(idle());
}

TEST_F(ChatDictationTest, ASwitchOrTheScreensEndDropsTheRecording)
{
    choose("giga");
    engine->answers = { { "late", 100ms } };
    pressAndListen();
    // A QPointer, because cancelling may also destroy the recorder. A null pointer below therefore
    // counts as cancelled.
    QPointer<ScriptedRecorder> recorder = recorders.last;
    speak();
    await(voice()->switchChat(QStringLiteral("c1"), QStringLiteral("Other")));
    EXPECT_TRUE(idle());
    EXPECT_EQ(recorder ? recorder->cancels : 1, 1);
    // Longer than the 100 ms the answer takes, so the late text has had its chance to arrive.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(composer()->toPlainText(), "") << "a phrase recognised after the switch is not shown";

    // The screen goes while a start is under way: the session that starts later is cancelled.
    engine->holdStart = true;
    press();
    // The second entry shows that the start is suspended in the hold, so the window is destroyed
    // in the middle of it. From there on voice() and composer() must not be used.
    ASSERT_TRUE(waitUntil([this] { return engine->starts.size() == 2; }));
    window.reset();
    engine->released = true;
    ASSERT_TRUE(waitUntil([this] { return recorders.last && recorders.last->cancels == 1; }));
    EXPECT_TRUE(waitUntil([this] {
        // Objects released with deleteLater() wait for a DeferredDelete event. Delivering those
        // events here lets the recorder disappear within the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return recorders.last.isNull();
    })) << "and released";
}

TEST_F(ChatDictationTest, StartFailuresSayWhatHappened)
{
    choose("google");
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool noMicrophone;
        QString text;
    };
    // The first case leaves fail empty, so start() gets as far as the microphone, which is
    // refused. The other two throw from start(): a platform code is turned into a translated text,
    // while a general failure shows its own message.
    const Case cases[] = {
        { "no microphone", {}, true, t()->sttNoMicrophone() },
        { "platform", [] { throw PlatformError(QStringLiteral("speech_unavailable"), QString()); }, false,
            t()->chatSpeechUnavailable() },
        { "other", [] { throw SpeechFailure::general(QStringLiteral("The microphone is busy")); }, false,
            QStringLiteral("The microphone is busy") },
    };
    for (const Case& c : cases) {
        engine->startFailure = c.fail;
        recorders.script.allowed = !c.noMicrophone;
        press();
        ASSERT_TRUE(waitUntil([this] { return !notices().isEmpty(); })) << c.name;
        EXPECT_EQ(notices(), QStringList { c.text }) << c.name;
        ASSERT_TRUE(waitUntil([this] { return idle(); })) << c.name;
        // Each case compares the full list of notices, so the old ones are removed at once instead
        // of being left to time out.
        for (Toast* shown : window->findChildren<Toast*>())
            delete shown;
    }

    // A failure that comes after the screen has gone says nothing.
    engine->startFailure = [] { throw SpeechFailure::general(QStringLiteral("late")); };
    engine->holdStart = true;
    engine->released = false;
    press();
    // Three cases have started before this one, so the fourth entry means the hold is reached.
    // Only the screen is deleted, and the window stays so that its notices can still be read.
    ASSERT_TRUE(waitUntil([this] { return engine->starts.size() == 4; }));
    delete screen;
    engine->released = true;
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(ChatDictationTest, PressesWaitTheirTurnAndARecordingMayEndByItself)
{
    choose("giga");
    engine->answers = { { "slow", 150ms }, { "last" } };
    // Read before the press, because the press itself must raise it: the engine notes the
    // generation again inside start().
    const int generation = ChatVoice::instance().generation();
    screen->view()->micButton()->click();
    ASSERT_TRUE(waitUntil([this] { return voice()->listening(); }));
    EXPECT_GT(engine->voiceGenerationAtStart.value(0), generation) << "reading aloud stopped before the recording";
    speak();
    press(); // stop: the slow phrase is still in recognition
    ASSERT_TRUE(voice()->recognizing());
    EXPECT_FALSE(mic()->isEnabled());
    // The button is disabled, so the handler is called directly to show that it ignores the press
    // by itself. The task is kept in a variable so that it outlives the call.
    auto ignored = voice()->_toggleVoice();
    EXPECT_EQ(engine->starts.size(), 1) << "a press while recognising is ignored";
    ASSERT_TRUE(waitUntil([this] { return idle(); }));
    EXPECT_EQ(composer()->toPlainText(), "slow");

    // The microphone goes away: the recording stops and keeps its last phrase.
    pressAndListen();
    recorders.last->feed(pcmFrames(12, 0.1));
    // No press ends this recording. The open phrase is closed by the end of the stream and still
    // recognised, giving "slow last".
    recorders.last->endStream();
    ASSERT_TRUE(waitUntil([this] { return idle(); }));
    EXPECT_EQ(composer()->toPlainText(), "slow last");
}

TEST_F(ChatDictationTest, EnterConfirmsAnInputMethodComposition)
{
    composer()->setFocus();
    // Only preedit text, not yet part of the document. The first Return has to turn it into real
    // text without sending, and the second one sends it.
    QInputMethodEvent composing(QStringLiteral("にほん"), {});
    QCoreApplication::sendEvent(composer(), &composing);
    QTest::keyClick(composer(), Qt::Key_Return);
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(play.takenTexts.isEmpty()) << "nothing is sent";
    EXPECT_EQ(composer()->toPlainText(), "にほん") << "the composed text stays in the field";
    QTest::keyClick(composer(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return play.takenTexts.size() == 1; }));
    EXPECT_EQ(play.takenTexts, QStringList { "にほん" });
}

} // namespace

// The quick-assist panel over a scripted "brisko/assist" host (silent unless a test scripts it), a
// scripted system recogniser and on-device recordings from a scripted microphone, with the outbox in
// the test's own support folder. With DORVO_SHOTS set, the panel is saved there listening, in review
// and with a reply, in both themes at 1440×900.
#include "app/fake_host.h"
#include "app/speech/scripted_recorder.h"
#include "support/signed_in.h"

#include "appearance.h"
#include "base/lifecycle.h"
#include "chat_voice.h"
#include "l10n/l10n.h"
#include "outbox.h"
#include "persona.h"
#include "platform/host_channel.h"
#include "prefs.h"
#include "screens/assist/assist.h"
#include "screens/assist/assist_speech.h"
#include "stt_session.h"
#include "theme.h"
#include "ui/markdown.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/tap_surface.h"

#include <kit/method_channel.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const QString kAssist = QStringLiteral("brisko/assist");
const QString kAlarm = QStringLiteral("brisko/alarm");

// Keeps preferences in memory. A key that was never written reads as an invalid QVariant, which is
// how a test expresses that nothing was chosen.
class MemoryStore : public PreferenceStore {
public:
    QVariantMap values;
    QCoro::Task<QVariant> read(QString key) override { co_return values.value(key); }
    QCoro::Task<void> write(QString key, QVariant value) override
    {
        values.insert(key, value);
        co_return;
    }
};

// The dictation engine this instance was told about, or none.
void chooseEngine(const std::optional<QString>& engine)
{
    AppPrefs::instance().resetForTesting();
    // A new store each time, so a choice made by an earlier case can't be read back.
    AppPrefs::instance().setStore(std::make_shared<MemoryStore>());
    // None means nothing is written at all, which differs from storing some default value.
    if (engine)
        await(AppPrefs::instance().setMacDictation(*engine));
}

// What the system recogniser was asked and the callbacks it was given, for the test to call.
struct SystemStage {
    // What initialize() answers, so a test can act out a system without a recogniser.
    bool available = true;
    int initialized = 0;
    // The options of each listen() call, in order; the size tells how often the system recogniser
    // was used.
    QList<SystemListenOptions> listens;
    std::function<void(QString)> onError;
    std::function<void(QString)> onStatus;
    std::function<void(QString)> onResult;
    std::function<void(double)> onLevel;
    bool listening = false;
    int stops = 0;
    int cancels = 0;
};

// Records what the panel asks and otherwise does nothing by itself. Words, levels, errors and the
// final status come from the test, through the callbacks kept in the stage.
class ScriptedSystem : public SystemRecognizer {
public:
    explicit ScriptedSystem(SystemStage* stage)
        : m_stage(stage)
    {
    }
    QCoro::Task<bool> initialize(std::function<void(QString)> onError, std::function<void(QString)> onStatus) override
    {
        ++m_stage->initialized;
        // Kept in the stage and not in this object, so the test can still call them after a
        // cancel, to act out a recogniser that reports late.
        m_stage->onError = std::move(onError);
        m_stage->onStatus = std::move(onStatus);
        co_return m_stage->available;
    }
    QCoro::Task<void> listen(SystemListenOptions options, std::function<void(QString)> onResult,
        std::function<void(double)> onLevel) override
    {
        m_stage->listens.append(options);
        m_stage->onResult = std::move(onResult);
        m_stage->onLevel = std::move(onLevel);
        m_stage->listening = true;
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        // Stopping doesn't report "done"; a test that wants the turn to end has to call onStatus
        // itself.
        ++m_stage->stops;
        m_stage->listening = false;
        co_return;
    }
    QCoro::Task<void> cancel() override
    {
        ++m_stage->cancels;
        m_stage->listening = false;
        co_return;
    }
    bool isListening() const override { return m_stage->listening; }

private:
    // Not owned. It points at ScriptedSpeech::system, which tests reset by assignment, so the
    // address stays valid for as long as the speech object lives.
    SystemStage* m_stage;
};

// On-device recordings through the real session on a scripted microphone; each phrase is answered
// by the next scripted text.
class ScriptedSpeech : public AssistSpeech {
public:
    bool ready = false;
    // While true, startOnDevice() doesn't get past its loop and the panel stays in its starting
    // state.
    bool holdStart = false;
    QStringList answers;
    // The index of the next answer. Reset it to 0 when answers is replaced, or the new list is
    // read from the middle.
    int asked = 0;
    int onDeviceStarts = 0;
    SystemStage system;

    QCoro::Task<bool> onDeviceReady() override { co_return ready; }
    QCoro::Task<std::shared_ptr<DictationSession>> startOnDevice(
        std::function<void(QString)> onPhrase, std::function<void()> onEnd) override
    {
        // Counted before the wait, so a test can see that a start was asked for while it is still
        // being held.
        ++onDeviceStarts;
        while (holdStart)
            co_await QCoro::sleepFor(5ms);
        DictationOptions options;
        options.onEnd = std::move(onEnd);
        // The recording ends 1.5 s after the last speech, or after 8 s in which none was heard.
        // Tests feed frames of quiet sound to reach these limits.
        options.endAfter = 1500ms;
        options.noSpeech = 8000ms;
        // The real session cuts the phrases; only the recognition is replaced. The sound is
        // ignored and the next answer is returned, or "?" once the list has run out, which makes
        // an unexpected phrase visible.
        QCoro::Task<std::shared_ptr<DictationSession>> recording = DictationSession::_record(
            [this](QVector<float>) -> QCoro::Task<QString> { co_return answers.value(asked++, QStringLiteral("?")); },
            std::move(onPhrase), std::move(options));
        co_return co_await std::move(recording);
    }
    std::unique_ptr<SystemRecognizer> systemRecognizer() override { return std::make_unique<ScriptedSystem>(&system); }
};

// Puts a scripted host, recogniser and microphone under the real panel. A test scripts the host's
// answers, calls mount() to start a turn, plays the recogniser's or the host's part, and then
// reads the panel's phase and notice, the outbox and the host's calls.
class AssistTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        HostChannel::setMessenger(vault.app);
        // These objects are shared by the whole process, so the state another test left in them
        // has to go before the panel reads it.
        AppLifecycle::instance().resetForTesting();
        ChatVoice::instance().resetForTesting();
        PersonaDocument document = Persona::defaultDocument();
        QJsonObject persona = document.value("persona").toObject();
        persona.insert("lang", "en");
        // The notices are worded by the persona's gender, which is why the tests ask the texts for
        // "f".
        persona.insert("gender", "f");
        persona.insert("name", QJsonObject { { "nom", "Brisk" } });
        document.insert("persona", persona);
        Persona::instance()._publish(document);
        // The test shares this object with the app, so it can change the script while a panel is
        // open.
        AssistSpeech::install(speech);
    }
    void TearDown() override
    {
        // The panel ends first and the event loop gets 20 ms, so work it left behind runs while
        // the scripted services are still installed. They are taken away after that.
        window.reset();
        waitUntil([] { return false; }, 20);
        AssistSpeech::install(nullptr);
        AppPrefs::instance().resetForTesting();
        AppPrefs::instance().setStore(nullptr);
        ChatVoice::instance().resetForTesting();
        AppLifecycle::instance().resetForTesting();
        Persona::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        SignedInTest::TearDown();
    }

    // Opens a panel and returns once its first turn has started. Answers of the host that matter
    // at the start, such as "handsFree" or "locked", must be scripted before this call.
    AssistSheet* mount(const AppTokens& set = AppTokens::light)
    {
        applyTheme(buildTheme(set));
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        window->resize(1440, 900);
        // The window owns the sheet, so the member pointer is dangling after window.reset() until
        // the next mount().
        sheet = new AssistSheet(window.get());
        sheet->setGeometry(window->rect());
        window->show();
        // A turn must have been counted and its start must be over. starting() alone can't tell a
        // panel that is ready from one that hasn't begun.
        EXPECT_TRUE(waitUntil([this] { return !sheet->starting() && sheet->generation() > 0; }));
        return sheet;
    }
    // The condition is never true, so this runs the event loop for the full time. It suits checks
    // that nothing happens, which have no event to wait for.
    void settle(int ms = 30)
    {
        waitUntil([] { return false; }, ms);
    }

    QStringList methods() const { return host.methods(kAssist); }
    QList<FakeHost::Call> calls(const char* method) const { return host.callsTo(kAssist, QString::fromLatin1(method)); }
    // Calls the app from the host's end of the channel, then lets the event loop run so the
    // message has been handled when this returns.
    void hostSends(const QString& method, const QVariant& argument = {})
    {
        kit::MethodChannel(kAssist, vault.host).invokeMethod(method, argument);
        settle();
    }
    void reply(const QString& cid, const QString& text, bool locked = false)
    {
        hostSends("reply", QVariantMap { { "cid", cid }, { "text", text }, { "locked", locked } });
    }
    QList<Queued> outbox() { return await(Outbox::read()); }

    // The system recogniser hears words and ends with "done".
    void sayToSystem(const QString& words)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // with the failure recorded.
        ASSERT_TRUE(speech->system.onResult);
        speech->system.onResult(words);
        speech->system.onStatus("done");
        settle();
    }
    // One phrase into the scripted microphone: words, then the pause that cuts it.
    void speakOnDevice()
    {
        // The recorder exists once a recording has started on the device. With the system
        // recogniser there is none.
        ASSERT_TRUE(recorders.last);
        // Twelve frames at level 0.1 count as speech, and the twenty-two at 0.001 after them as
        // the pause that ends the phrase.
        recorders.last->feed(pcmFrames(12, 0.1));
        recorders.last->feed(pcmFrames(22, 0.001));
    }
    void clickPrimary() { button("assistPrimary")->click(); }
    // Gives null for a name that isn't there, so a renamed button fails at its first use.
    TapSurface* button(const char* name) const { return sheet->findChild<TapSurface*>(QString::fromLatin1(name)); }
    QString shownNotice() const
    {
        // Notes already marked for deletion must be gone before the search, or an old one could
        // still be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto notes = sheet->findChildren<Note*>();
        // The text of the first note that is visible within the sheet, and an empty string when
        // there is none. Visibility is taken relative to the sheet, so notes that are hidden but
        // still exist don't count.
        for (const Note* note : notes)
            if (note->isVisibleTo(sheet))
                for (const StyledText* text : note->findChildren<StyledText*>())
                    return text->text();
        return {};
    }
    // Turn to review with `words` heard by the system recogniser, then send them.
    void sendThroughReview(const QString& words)
    {
        sayToSystem(words);
        ASSERT_EQ(sheet->phase(), _Phase::review);
        clickPrimary();
        // A turn that needs no reply leaves the thinking phase. One that waits for a reply stays
        // in it, so the question whether the host is online ends the wait instead. Clear
        // host.calls between turns, or an old "online" satisfies this at once.
        ASSERT_TRUE(waitUntil([this] { return sheet->phase() != _Phase::thinking || calls("online").size() > 0; }));
        settle(50);
    }

    void shoot(const QString& name)
    {
        const QByteArray dir = qgetenv("DORVO_SHOTS");
        if (dir.isEmpty())
            return;
        // Twenty rounds of 15 ms give the panel about 300 ms of event handling before the picture
        // is taken.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(15);
        }
        window->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
    }

    FakeHost host { vault.host, { kAssist, kAlarm } };
    std::shared_ptr<ScriptedSpeech> speech = std::make_shared<ScriptedSpeech>();
    // Gives the tests the most recent scripted microphone as recorders.last.
    RecorderStage recorders;
    std::unique_ptr<QWidget> window;
    AssistSheet* sheet = nullptr;
};

// No answer is scripted here, so this shows what the panel assumes about a host that says nothing:
// locked, not hands-free and not online.
TEST_F(AssistTest, ASilentHostQueuesTheMessageAndClosesAfterTheNotice)
{
    mount();
    EXPECT_EQ(sheet->phase(), _Phase::listening) << "listening at once";
    EXPECT_TRUE(sheet->locked());
    EXPECT_FALSE(sheet->handsFree());
    EXPECT_FALSE(button("assistReadAloud")->isVisibleTo(sheet)) << "locked: no read-aloud button";
    EXPECT_EQ(speech->system.listens.size(), 1) << "no on-device model: the system recogniser";

    sendThroughReview("Buy milk");
    const QList<Queued> queued = outbox();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].text, "Buy milk");
    EXPECT_EQ(queued[0].chat, "main");
    EXPECT_EQ(queued[0].cid.size(), 24);
    ASSERT_EQ(calls("send").size(), 1);
    // The outbox entry and the message to the host carry the same cid, which lets both be
    // recognised as one message.
    EXPECT_EQ(calls("send")[0].arguments.toMap(), (QVariantMap { { "text", "Buy milk" }, { "cid", queued[0].cid } }));
    EXPECT_EQ(sheet->phase(), _Phase::done);
    EXPECT_EQ(sheet->notice(), t()->assistQueued());

    ASSERT_TRUE(sheet->closeTimer()->isActive());
    EXPECT_EQ(sheet->closeTimer()->interval(), 2500);
    EXPECT_FALSE(methods().contains("close"));
    // Restarting the running timer with 1 ms reaches the close without waiting for the real delay,
    // whose length was checked just before.
    sheet->closeTimer()->start(1); // the 2500 ms pass
    EXPECT_TRUE(waitUntil([this] { return methods().contains("close"); }));

    // The screen stays on while the turn runs, told only when that changes.
    QList<bool> keepOn;
    for (const FakeHost::Call& call : calls("keepScreenOn"))
        keepOn.append(call.arguments.toBool());
    // One call when the turn starts and one when it ends. A repeated value would make the list
    // longer and fail.
    EXPECT_EQ(keepOn, (QList<bool> { true, false }));
}

// The recogniser ends without words in both modes. Hands-free has nothing to review and is done;
// otherwise the empty review opens with the notice, so the user can type.
TEST_F(AssistTest, ATurnWithNothingHeard)
{
    for (const bool handsFree : { true, false }) {
        SCOPED_TRACE(handsFree ? "hands-free" : "with review");
        host.answer(kAssist, "handsFree", handsFree);
        mount();
        speech->system.onStatus("done");
        settle();
        EXPECT_TRUE(outbox().isEmpty());
        EXPECT_TRUE(calls("send").isEmpty()) << "nothing sent";
        EXPECT_EQ(sheet->notice(), t()->assistNotHeard("f"));
        if (handsFree) {
            EXPECT_EQ(sheet->phase(), _Phase::done);
        } else {
            EXPECT_EQ(sheet->phase(), _Phase::review);
            EXPECT_EQ(shownNotice(), t()->assistNotHeard("f"));
            QTest::keyClicks(sheet->editor(), "Call");
            // Both are checked: the panel's own notice is cleared, and the note on screen
            // disappears with it.
            EXPECT_EQ(sheet->notice(), std::nullopt) << "gone as soon as the user types";
            EXPECT_EQ(shownNotice(), QString());
        }
        window.reset();
        // The next pass checks that nothing was sent, so the calls of this one must not be left.
        host.calls.clear();
    }
}

// With hands-free on, the words go out as soon as the recogniser is done, without the review phase
// and without a click.
TEST_F(AssistTest, HandsFreeSendsWhatWasHeardAtOnce)
{
    host.answer(kAssist, "handsFree", true);
    host.answer(kAssist, "online", true);
    host.answer(kAssist, "locked", false);
    mount();
    sayToSystem("What's on today");
    ASSERT_TRUE(waitUntil([this] { return calls("online").size() == 1; }));
    settle();
    EXPECT_EQ(sheet->phase(), _Phase::thinking) << "online and not locked: waits for the reply";
    ASSERT_EQ(outbox().size(), 1);
    EXPECT_EQ(outbox()[0].text, "What's on today");
    EXPECT_FALSE(button("assistPrimary")->isEnabled());

    // The cid is taken from the panel, since a reply is matched to the turn by it.
    reply(*sheet->cid(), "**Two** meetings.");
    EXPECT_EQ(sheet->phase(), _Phase::done);
    EXPECT_EQ(sheet->reply(), "**Two** meetings.");
    auto* shown = sheet->findChild<ChatMarkdown*>("assistReply");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisibleTo(sheet));
    // The view holds the Markdown source, asterisks included; formatting it is the view's own
    // work.
    EXPECT_EQ(shown->text(), "**Two** meetings.");
    EXPECT_TRUE(host.callsTo(kAlarm, "speak").isEmpty()) << "reading aloud is off";
}

TEST_F(AssistTest, RepliesAndTheLockedDevice)
{
    struct Case {
        const char* name;
        bool online;
        bool lockedAfterSend;
        bool readAloud;
        _Phase afterSend;
        std::optional<QString> noticeAfterSend;
        bool closing;
    };
    // What happens after sending depends on three answers. Offline, or locked without reading
    // aloud, there is nothing to wait for and the panel closes. If the reply can be shown or
    // spoken, it keeps waiting.
    const QList<Case> cases {
        { "offline", false, false, false, _Phase::done, t()->assistQueued(), true },
        { "online, not locked", true, false, false, _Phase::thinking, std::nullopt, false },
        { "online, locked, silent", true, true, false, _Phase::done, t()->assistSentLocked(), true },
        { "online, locked, reading aloud", true, true, true, _Phase::thinking, t()->assistSentLocked(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel opens unlocked in every case. The host's answer changes only before the
        // message is sent, which acts out a device that locks during the turn.
        host.answer(kAssist, "locked", false);
        ChatVoice::instance().setEnabledValue(c.readAloud);
        mount();
        EXPECT_TRUE(button("assistReadAloud")->isVisibleTo(sheet));
        host.answer(kAssist, "online", c.online);
        host.answer(kAssist, "locked", c.lockedAfterSend);
        sendThroughReview("Plan my evening");
        EXPECT_EQ(sheet->phase(), c.afterSend);
        EXPECT_EQ(sheet->notice(), c.noticeAfterSend);
        EXPECT_EQ(sheet->closeTimer()->isActive(), c.closing);
        // The last "locked" must come before the last "online": the panel asks again at sending
        // time and doesn't rely on what it learned when it opened.
        EXPECT_LT(methods().lastIndexOf("locked"), methods().lastIndexOf("online")) << "online after locked";

        // The reply ends the wait, and a running close timer with it.
        const QString cid = *sheet->cid();
        reply(cid, "Dinner at 8.", c.lockedAfterSend);
        EXPECT_EQ(sheet->phase(), _Phase::done);
        // In the cases that were closing, the reply has to stop the timer, or the panel would
        // vanish under the answer.
        EXPECT_FALSE(sheet->closeTimer()->isActive());
        if (c.lockedAfterSend) {
            EXPECT_EQ(sheet->reply(), std::nullopt) << "locked: the reply is not shown";
            EXPECT_EQ(sheet->notice(), t()->assistRepliedLocked("f"));
        } else {
            EXPECT_EQ(sheet->reply(), "Dinner at 8.");
            EXPECT_EQ(sheet->notice(), std::nullopt);
        }
        // In the last case the reply is spoken although it isn't shown: the locked state hides the
        // text, and reading aloud is a separate choice.
        const auto spoken = host.callsTo(kAlarm, "speak");
        ASSERT_EQ(spoken.size(), c.readAloud ? 1 : 0);
        if (c.readAloud)
            EXPECT_EQ(spoken[0].arguments.toMap().value("text"), "Dinner at 8.");
        EXPECT_FALSE(calls("unclaimed").size()) << "the reply was taken";
        window.reset();
        host.calls.clear();
    }
}

TEST_F(AssistTest, RepliesThatAreNotThisTurnsGoBack)
{
    // Online and unlocked, so the panel stays in the thinking phase and a wrong reply has
    // something to disturb.
    host.answer(kAssist, "online", true);
    host.answer(kAssist, "locked", false);
    mount();
    sendThroughReview("Remind me at six");
    const QString cid = *sheet->cid();
    reply("other-cid", "Not yours.");
    EXPECT_EQ(sheet->phase(), _Phase::thinking) << "the panel is unchanged";
    EXPECT_EQ(sheet->reply(), std::nullopt);

    window.reset(); // the view ended
    // The cid is right this time, but no panel is left to take the reply, so it goes back to the
    // host like the foreign one.
    reply(cid, "Too late.");
    QStringList unclaimed;
    for (const FakeHost::Call& call : calls("unclaimed"))
        unclaimed.append(call.arguments.toString());
    // The host gets back the cids, in the order the replies came.
    EXPECT_EQ(unclaimed, (QStringList { "other-cid", cid }));
}

TEST_F(AssistTest, ThePanelEndsWhileTheHostTakesTheMessage)
{
    // The host receives "send" but its answer is held, so the panel can be destroyed in the middle
    // of the call.
    host.hold(kAssist, "send");
    mount();
    sayToSystem("Pay the rent");
    clickPrimary();
    ASSERT_TRUE(waitUntil([this] { return host.held.size() == 1; }));
    window.reset();
    // The answer arrives after the panel has gone. The message was put in the outbox before the
    // host was asked, so it is still there.
    host.held.takeFirst()->success();
    settle(50);
    EXPECT_EQ(outbox().size(), 1) << "the chat delivers it later";
    EXPECT_FALSE(methods().contains("online")) << "nothing more is asked for a panel that ended";
}

// Breaks the two steps of sending one at a time. The outbox is written first, so a failing host
// costs nothing, while a failing write stops the message before the host sees it.
TEST_F(AssistTest, ASendThatFailsAfterTheOutboxTookIt)
{
    struct Case {
        const char* name;
        bool outboxBroken;
        bool expectQueued;
    };
    for (const Case& c :
        { Case { "the host's send fails", false, true }, Case { "the outbox write fails", true, false } }) {
        SCOPED_TRACE(c.name);
        host.fail(kAssist, "send", "send_failed");
        const QString offline = appSupportDir() + QStringLiteral("/offline");
        // Starts each case without the folder, including the one the case before it filled.
        QDir(offline).removeRecursively();
        if (c.outboxBroken) {
            // A plain file with the folder's name keeps the folder from being created, so the
            // write fails for real. The file stays on disk when this object closes it.
            QFile blocker(offline); // a file where the folder goes
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        mount();
        sendThroughReview("Book a table");
        EXPECT_EQ(sheet->phase(), _Phase::done);
        ASSERT_TRUE(sheet->notice());
        if (c.expectQueued) {
            EXPECT_EQ(*sheet->notice(), t()->assistQueued()) << "the chat delivers it under the same cid";
            ASSERT_EQ(outbox().size(), 1);
            EXPECT_EQ(outbox()[0].cid, calls("send")[0].arguments.toMap().value("cid").toString());
        } else {
            EXPECT_NE(*sheet->notice(), t()->assistQueued());
            EXPECT_FALSE(sheet->notice()->isEmpty()) << "the write's failure";
            EXPECT_TRUE(calls("send").isEmpty());
        }
        EXPECT_FALSE(sheet->closeTimer()->isActive()) << "the panel stays open";
        window.reset();
        // Takes away the blocking file. In the first case this path is a folder, which the call
        // leaves alone; the next pass removes it.
        QFile::remove(offline);
        host.calls.clear();
    }
}

TEST_F(AssistTest, TheButtonWhileStartingAndKeepTalking)
{
    speech->ready = true;
    speech->answers = { "buy bread", "and eggs" };
    // mount() waits until the start is over, which can't happen while it is held, so the panel is
    // built by hand here.
    speech->holdStart = true;
    applyTheme(buildTheme(AppTokens::light));
    window = std::make_unique<QWidget>();
    window->resize(1440, 900);
    sheet = new AssistSheet(window.get());
    window->show();
    ASSERT_TRUE(waitUntil([this] { return speech->onDeviceStarts == 1; }));
    EXPECT_TRUE(sheet->starting());
    clickPrimary();
    settle();
    EXPECT_EQ(sheet->phase(), _Phase::listening) << "the button does nothing while the recogniser starts";
    // Releases the start. The click made before this must have left no trace: the recording now
    // begins as usual.
    speech->holdStart = false;
    ASSERT_TRUE(waitUntil([this] { return !sheet->starting() && sheet->micSession(); }));

    speakOnDevice();
    ASSERT_TRUE(waitUntil([this] { return sheet->heard() == "buy bread"; }));
    clickPrimary(); // while listening: recognise what is left and send at once
    ASSERT_TRUE(waitUntil([this] { return calls("send").size() == 1; }));
    EXPECT_EQ(calls("send")[0].arguments.toMap().value("text"), "buy bread");
    window.reset();

    // Keep talking: the edited text is kept and new phrases join it.
    speech->answers = { "and eggs" };
    // The first part used up one answer, so the index goes back to the start along with the new
    // list.
    speech->asked = 0;
    mount();
    ASSERT_TRUE(sheet->micSession());
    recorders.last->feed(pcmFrames(280, 0.001)); // 8 s without speech: the recording ends, nothing heard
    ASSERT_TRUE(waitUntil([this] { return sheet->phase() == _Phase::review; }));
    QTest::keyClicks(sheet->editor(), "Buy bread");
    button("assistMore")->click();
    ASSERT_TRUE(waitUntil([this] { return sheet->phase() == _Phase::listening && sheet->micSession(); }));
    // The text from the editor becomes the beginning of what was heard.
    EXPECT_EQ(sheet->heard(), "Buy bread");
    speakOnDevice();
    // The new phrase is joined to the kept text with one space: "Buy bread" and "and eggs" become
    // one sentence.
    ASSERT_TRUE(waitUntil([this] { return sheet->heard() == "Buy bread and eggs"; }));
}

TEST_F(AssistTest, TheSystemRecogniser)
{
    struct Case {
        const char* name;
        QString words;
        QString error;
        _Phase phase;
        QString shown; // the editor's text in review, else the notice
    };
    // Words already heard survive any error and go to review. Without words, "error_no_match"
    // opens an empty review, while another error ends the turn and is shown with its code.
    const QList<Case> cases {
        { "no match after words", "Water the plants", "error_no_match", _Phase::review, "Water the plants" },
        { "timeout after words", "Call mum", "error_speech_timeout", _Phase::review, "Call mum" },
        { "another error after words", "Call mum", "error_network", _Phase::review, "Call mum" },
        { "no match, nothing heard", "", "error_no_match", _Phase::review, "" },
        { "another error, nothing heard", "", "error_network", _Phase::done,
            t()->chatSpeechUnavailable() + " (error_network)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mount();
        ASSERT_EQ(speech->system.listens.size(), 1);
        const SystemListenOptions& asked = speech->system.listens[0];
        // Follows from the persona's language, which SetUp() sets to "en".
        EXPECT_EQ(asked.localeId, "en_US");
        EXPECT_EQ(asked.pauseFor, 1800ms);
        EXPECT_EQ(asked.listenFor, 60000ms);
        EXPECT_TRUE(asked.partialResults);
        speech->system.onLevel(4);
        // The raw level of 4 from the recogniser is shown as 0.5, so the panel scales it and
        // doesn't pass it through.
        EXPECT_DOUBLE_EQ(sheet->level(), 0.5);
        if (!c.words.isEmpty())
            speech->system.onResult(c.words);
        speech->system.onError(c.error);
        settle();
        EXPECT_EQ(sheet->phase(), c.phase);
        EXPECT_EQ(c.phase == _Phase::review ? sheet->editor()->toPlainText() : sheet->notice().value_or(""), c.shown);
        window.reset();
        // Clears the counts and the callbacks for the next case, after the window and its
        // recogniser are gone.
        speech->system = {};
    }

    // No system recogniser here: Linux's own backend.
    AssistSpeech::install(nullptr);
    // Choosing this engine rules out the recording on the device, so the panel has to ask the
    // system's recogniser and report that there is none.
    chooseEngine(QStringLiteral("google"));
    mount();
    EXPECT_EQ(sheet->phase(), _Phase::done);
    EXPECT_EQ(sheet->notice(), t()->chatSpeechUnavailable());
}

TEST_F(AssistTest, TheEngineChoice)
{
    struct Case {
        const char* name;
        std::optional<QString> engine;
        bool ready;
        bool onDevice;
    };
    // An explicit "google" wins even when the model is ready. With nothing chosen, the ready model
    // is used, and without one the system recogniser takes over.
    const QList<Case> cases {
        { "google", QStringLiteral("google"), true, false },
        { "giga, model ready", QStringLiteral("giga"), true, true },
        { "nothing chosen, model ready", std::nullopt, true, true },
        { "nothing chosen, no model", std::nullopt, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before mount(), since the engine is picked when the turn starts.
        chooseEngine(c.engine);
        speech->ready = c.ready;
        speech->onDeviceStarts = 0;
        speech->system = {};
        mount();
        EXPECT_EQ(speech->onDeviceStarts, c.onDevice ? 1 : 0);
        EXPECT_EQ(speech->system.listens.size(), c.onDevice ? 0 : 1);
        // A microphone session exists only for a recording on the device, so this confirms which
        // of the two paths is running.
        EXPECT_EQ(bool(sheet->micSession()), c.onDevice);
        window.reset();
    }
}

TEST_F(AssistTest, TheBackgroundStopsTheTurn)
{
    // The system recogniser: a late "done" or words change nothing.
    for (const Qt::ApplicationState away : { Qt::ApplicationHidden, Qt::ApplicationSuspended }) {
        SCOPED_TRACE(int(away));
        // The state sent in the previous pass has to be forgotten, so that this pass starts in the
        // foreground again.
        AppLifecycle::instance().resetForTesting();
        speech->system = {};
        mount();
        const int before = sheet->generation();
        AppLifecycle::instance().applicationStateChanged(away);
        // The number of the turn goes up, which sets callbacks of the stopped turn apart from
        // those of a later one.
        EXPECT_GT(sheet->generation(), before);
        EXPECT_EQ(speech->system.cancels, 1) << "the microphone stopped";
        speech->system.onResult("late words");
        speech->system.onStatus("done");
        settle();
        // No review opens: the late "done" belongs to a turn that no longer counts.
        EXPECT_EQ(sheet->phase(), _Phase::listening);
        EXPECT_EQ(sheet->partial(), "");
        window.reset();
    }

    // On the device: the recording is cancelled and its phrases are dropped.
    AppLifecycle::instance().resetForTesting();
    speech->ready = true;
    speech->answers = { "late phrase" };
    mount();
    // The cancelled recording may delete its recorder, so a QPointer is kept and not a plain
    // pointer.
    QPointer<ScriptedRecorder> recorder = recorders.last;
    ASSERT_TRUE(recorder);
    // Speech without the closing pause: the phrase is still open when the app goes to the
    // background.
    recorder->feed(pcmFrames(12, 0.1));
    AppLifecycle::instance().applicationStateChanged(Qt::ApplicationHidden);
    EXPECT_FALSE(sheet->micSession());
    // Time enough for a phrase that wasn't dropped to come through and show up in heard().
    settle(100);
    EXPECT_EQ(sheet->heard(), "");
    EXPECT_EQ(sheet->phase(), _Phase::listening);
}

TEST_F(AssistTest, TheBackdropKeepsAReviewAndTheBackActionCloses)
{
    mount();
    sayToSystem("Draft a note");
    ASSERT_EQ(sheet->phase(), _Phase::review);
    // A point near the top of the 900 pixel high sheet. The panel is docked at the bottom and
    // takes at most three quarters, 675 pixels, so this point lies on the backdrop.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(700, 40));
    settle();
    EXPECT_FALSE(methods().contains("close")) << "a tap on the backdrop keeps a review";
    QTest::keyClick(sheet->editor(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([this] { return methods().contains("close"); })) << "the back action closes";

    // Forgets the close from the first half, which would otherwise satisfy the check on the second
    // one.
    host.calls.clear();
    window.reset();
    mount();
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(700, 40));
    EXPECT_TRUE(waitUntil([this] { return methods().contains("close"); })) << "outside review the backdrop closes";
}

TEST_F(AssistTest, TheHostAsksAgain)
{
    mount();
    sayToSystem("Something");
    ASSERT_EQ(sheet->phase(), _Phase::review);
    // Changed while the panel is open. The new turn must ask the host again, and not go on with
    // the mode of the first.
    host.answer(kAssist, "handsFree", true);
    hostSends("again");
    ASSERT_TRUE(waitUntil([this] { return sheet->phase() == _Phase::listening && !sheet->starting(); }));
    EXPECT_TRUE(sheet->handsFree());
    // The words of the turn before are dropped, unlike with the button to keep talking.
    EXPECT_EQ(sheet->heard(), "");
}

TEST_F(AssistTest, LooksRightInBothThemes)
{
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        host.answer(kAssist, "locked", false);
        host.answer(kAssist, "online", true);
        mount(*set);
        // Words without a "done" are partial, so the panel stays in the listening phase for its
        // first picture.
        speech->system.onResult("What do I have this afternoon");
        speech->system.onLevel(5);
        settle(150);
        auto* panel = sheet->findChild<QWidget*>("assistSurface");
        ASSERT_TRUE(panel);
        // QRect::bottom() is the last row inside the rectangle, so a sheet of 900 pixels gives
        // 899.
        EXPECT_EQ(panel->geometry().bottom(), sheet->height() - 1) << "docked at the bottom";
        EXPECT_LE(panel->height(), sheet->height() * 3 / 4);
        shoot("assist-listening-" + theme);

        speech->system.onStatus("done");
        settle();
        ASSERT_EQ(sheet->phase(), _Phase::review);
        shoot("assist-review-" + theme);

        clickPrimary();
        ASSERT_TRUE(waitUntil([this] { return calls("online").size() > 0; }));
        settle();
        // A reply with bold text, a list and a link, so that the picture shows several kinds of
        // formatting at once.
        reply(*sheet->cid(),
            "You have **two** things this afternoon:\n\n- 14:00 design review with Anna\n- 16:30 dentist "
            "([map](https://example.com/map))\n\nLeave by 16:00 to be on time.");
        ASSERT_EQ(sheet->phase(), _Phase::done);
        shoot("assist-reply-" + theme);
        window.reset();
        // The wait for "online" in the next theme counts calls, so one left from this pass would
        // end it too early.
        host.calls.clear();
        speech->system = {};
    }
}

} // namespace

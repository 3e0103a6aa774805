/*
 * Drives MacDictation over its method channel while a scripted speech recogniser takes the
 * system's place, so each test decides when partial, final and failed results come in. A call
 * travels from the app end of a messenger pair to the MacDictation on the host end, which starts a
 * task; the fake files that task in the shared Script. The test then feeds results to the task's
 * stored handler and checks the reply. Tests wait for a task to appear in the Script before
 * touching it, because the call returns before the task exists. The last test uses a default-built
 * MacDictation without the fake.
 */
#include "host/mac_dictation.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include "support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <gtest/gtest.h>

using kit::MethodReply;
using namespace std::chrono_literals;

namespace {

// A system recogniser whose results the test hands out one by one.
struct Script {
    // One started recognition. The list below and the handle given to the caller share it, so a
    // test can still read the flag or send late results after the caller has dropped its handle.
    struct Task {
        QString language;
        std::vector<float> samples;
        SpeechRecognizer::Handler handler;
        // Set by the handle's cancel() and by nothing else. It does not block the handler, which
        // is what lets a test deliver results to a cancelled task.
        bool cancelled = false;
    };
    QStringList languages { QStringLiteral("ru-RU"), QStringLiteral("en-US") };
    SpeechRecognition::Authorization status = SpeechRecognition::Authorization::Authorized;
    // What status turns into once permission has been asked for.
    SpeechRecognition::Authorization afterAsking = SpeechRecognition::Authorization::Authorized;
    int asked = 0;
    // In order of starting. Tests that loop clear the list first, so that the task of each round
    // is index 0 again.
    std::vector<std::shared_ptr<Task>> tasks;

    // Calls the handler directly on the test's thread. The index is checked by at(), so a task
    // that was not started throws instead of reading past the end.
    void partial(size_t task, const QString& text)
    {
        tasks.at(task)->handler(RecognitionResult { text, false }, false);
    }
    void final(size_t task, const QString& text) { tasks.at(task)->handler(RecognitionResult { text, true }, false); }
    // An error is reported as no result with the second argument true; partial and final results
    // pass false there.
    void fail(size_t task) { tasks.at(task)->handler(std::nullopt, true); }
};

class ScriptedRecognizer : public SpeechRecognizer {
public:
    ScriptedRecognizer(Script& script, QString language)
        : m_script(script)
        , m_language(std::move(language))
    {
    }
    bool isAvailable() const override { return true; }
    // Only records the phrase and its handler. No result comes until the test calls partial(),
    // final() or fail() on the task.
    std::unique_ptr<RecognitionTask> start(std::vector<float> samples, Handler handler) override
    {
        auto task = std::make_shared<Script::Task>(Script::Task { m_language, std::move(samples), std::move(handler) });
        m_script.tasks.push_back(task);
        // The handle owns a share of the task, so cancel() stays valid even after the test has
        // cleared the list.
        struct Cancel : RecognitionTask {
            std::shared_ptr<Script::Task> task;
            void cancel() override { task->cancelled = true; }
        };
        auto cancel = std::make_unique<Cancel>();
        cancel->task = task;
        return cancel;
    }

private:
    // A plain reference: the Script has to outlive every recogniser made from it.
    Script& m_script;
    QString m_language;
};

class ScriptedRecognition : public SpeechRecognition {
public:
    explicit ScriptedRecognition(Script& script)
        : m_script(script)
    {
    }
    Authorization authorizationStatus() override { return m_script.status; }
    // Answers before it returns, with the new status already stored, so a later
    // authorizationStatus() agrees with what the callback was told.
    void requestAuthorization(std::function<void(Authorization)> done) override
    {
        ++m_script.asked;
        m_script.status = m_script.afterAsking;
        done(m_script.status);
    }
    std::unique_ptr<SpeechRecognizer> recognizer(const QString& tag) override
    {
        // The tag must match an entry exactly. With the default list "ru-RU" gets a recogniser,
        // while "fr-FR" and "de-DE" get null, which is how an unsupported language looks to
        // MacDictation.
        if (!m_script.languages.contains(tag))
            return nullptr;
        return std::make_unique<ScriptedRecognizer>(m_script, tag);
    }

private:
    Script& m_script;
};

class Dictation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // MacDictation listens on the host end and the test calls from the app end, so arguments
        // and replies cross the channel as they do for a real caller.
        std::tie(m_host, m_app) = kit::BinaryMessenger::createPair(&m_owner);
        m_dictation = std::make_unique<MacDictation>(std::make_unique<ScriptedRecognition>(m_script));
        m_dictation->registerWith(m_host);
        m_channel = std::make_unique<kit::MethodChannel>(QStringLiteral("brisko/dictation"), m_app);
    }

    // The default samples are exact binary fractions, so they can be compared for equality after
    // the trip without a tolerance.
    static QVariantMap phrase(const QString& language = QStringLiteral("ru-RU"))
    {
        return { { QStringLiteral("language"), language },
            { QStringLiteral("samples"), QVariant::fromValue(kit::Float32List { 0.25f, -0.5f, 0.125f }) } };
    }

    // Starts a "recognize" call; the returned reply fills in when it is answered.
    std::shared_ptr<std::optional<MethodReply>> recognize(const QVariant& args)
    {
        // The callback shares ownership of the slot, so an answer that comes after the test has
        // let go of the reply is still written to live memory. An empty optional means not
        // answered yet.
        auto reply = std::make_shared<std::optional<MethodReply>>();
        m_channel->invokeMethod(QStringLiteral("recognize"), args, [reply](const MethodReply& r) { *reply = r; });
        return reply;
    }

    // Runs an event loop until the answer is there. It suits calls that are answered without the
    // test's help; a phrase waiting for scripted results needs recognize() instead.
    MethodReply call(const QString& method, const QVariant& args)
    {
        return QCoro::waitFor(m_channel->call(method, args));
    }

    QObject m_owner;
    kit::BinaryMessenger* m_host = nullptr;
    kit::BinaryMessenger* m_app = nullptr;
    // Declared before m_dictation and therefore destroyed after it, which keeps the references
    // held by the fakes valid during teardown.
    Script m_script;
    std::unique_ptr<MacDictation> m_dictation;
    std::unique_ptr<kit::MethodChannel> m_channel;
};

::testing::AssertionResult isText(const std::optional<MethodReply>& r, const QString& text)
{
    if (!r)
        return ::testing::AssertionFailure() << "not answered";
    // The type is checked as well as the text, because toString() would also turn a number into
    // matching text.
    if (r->kind != MethodReply::Success || r->value.typeId() != QMetaType::QString || r->value.toString() != text)
        return ::testing::AssertionFailure()
            << "kind " << r->kind << " code " << qPrintable(r->code) << " value " << qPrintable(r->value.toString());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult isError(const std::optional<MethodReply>& r, const QString& code)
{
    if (!r)
        return ::testing::AssertionFailure() << "not answered";
    if (r->kind != MethodReply::Error || r->code != code)
        return ::testing::AssertionFailure() << "kind " << r->kind << " code " << qPrintable(r->code);
    // isNull() is stricter than isEmpty(): a message set to an empty but non-null string fails
    // too.
    if (!r->message.isNull() || r->details.isValid())
        return ::testing::AssertionFailure() << "the error carries more than its code";
    return ::testing::AssertionSuccess();
}

// Each round plays a list of partials and then a final text, and expects either that final or the
// best partial heard so far.
TEST_F(Dictation, TheFinalTextWinsUnlessItIsEmptyOrTooShortAgainstTheBestPartial)
{
    struct Case {
        const char* name;
        QStringList partials;
        QString final;
        QString expected;
    };
    // The first two rows bracket the limit: against a best partial of 10 characters, a final of 6
    // is accepted and one of 5 is dropped. In the accent row, counting UTF-16 units would set 6
    // against 20, a lower share than the refused 5 of 10, and the partial would wrongly win.
    const Case cases[] = {
        { "6 after 10 is taken", { "abcdefghij" }, "klmnop", "klmnop" },
        { "5 after 10 is not", { "abcdefghij" }, "klmno", "abcdefghij" },
        { "empty with no partial", {}, "", "" },
        { "empty after a partial", { "привет" }, "", "привет" },
        { "a shorter later partial does not replace the longer one", { "abcdefghij", "abc" }, "klmno", "abcdefghij" },
        { "a partial of equal length replaces the kept one", { "abcdefghij", "0123456789" }, "xyz", "0123456789" },
        // Ten letters with combining accents count as ten, not twenty.
        { "characters as a reader counts them",
            { QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301") }, "klmnop",
            "klmnop" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_script.tasks.clear();
        auto reply = recognize(phrase());
        // The handler does not exist until the task has started, so partials can be sent only from
        // here on.
        ASSERT_TRUE(testsupport::waitUntil([&] { return m_script.tasks.size() == 1; }));
        for (const QString& p : c.partials)
            m_script.partial(0, p);
        m_script.final(0, c.final);
        ASSERT_TRUE(testsupport::waitUntil([&] { return reply->has_value(); }));
        EXPECT_TRUE(isText(*reply, c.expected));
        // A phrase that ended with its final result is left alone; the error and timeout endings
        // below do cancel the task.
        EXPECT_FALSE(m_script.tasks[0]->cancelled);
    }
}

TEST_F(Dictation, TheSamplesReachTheRecognizerUnchanged)
{
    auto reply = recognize(phrase(QStringLiteral("en-US")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_script.tasks.size() == 1; }));
    EXPECT_EQ(m_script.tasks[0]->language, QStringLiteral("en-US"));
    EXPECT_EQ(m_script.tasks[0]->samples, (std::vector<float> { 0.25f, -0.5f, 0.125f }));

    // Raw bytes count as the floats they hold.
    const float floats[] = { 1.5f, -2.0f };
    QVariantMap raw = phrase();
    // The array copies the 8 bytes of the two floats, so nothing depends on the local buffer
    // afterwards.
    raw.insert(QStringLiteral("samples"), QByteArray(reinterpret_cast<const char*>(floats), sizeof floats));
    // The reply is not needed here. This call also replaces the first phrase, which is still
    // running, and its task lands at index 1.
    recognize(raw);
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_script.tasks.size() == 2; }));
    EXPECT_EQ(m_script.tasks[1]->samples, (std::vector<float> { 1.5f, -2.0f }));
}

TEST_F(Dictation, ASecondPhraseAnswersTheFirstAtOnce)
{
    auto first = recognize(phrase());
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_script.tasks.size() == 1; }));
    m_script.partial(0, QStringLiteral("добрый"));
    // Lets anything queued by the partial run before the next call arrives.
    QCoreApplication::processEvents();

    auto second = recognize(phrase());
    ASSERT_TRUE(testsupport::waitUntil([&] { return first->has_value(); }));
    // The replaced phrase is answered with what had been heard, as a success and not as an error.
    EXPECT_TRUE(isText(*first, QStringLiteral("добрый")));
    EXPECT_TRUE(m_script.tasks[0]->cancelled);
    // The first phrase's text must not leak into the second one's reply.
    EXPECT_FALSE(second->has_value());

    // The first phrase's late results change nothing; the second goes on normally.
    m_script.final(0, QStringLiteral("добрый вечер всем"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(second->has_value());

    // A third call with nothing heard yet answers the second with the error.
    auto third = recognize(phrase());
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->has_value(); }));
    EXPECT_TRUE(isError(*second, QStringLiteral("recognition_failed")));
    // The list was not cleared in this test, so the third phrase is index 2.
    m_script.final(2, QStringLiteral("утро"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return third->has_value(); }));
    EXPECT_TRUE(isText(*third, QStringLiteral("утро")));
}

// Covers the two endings without a final result. Both give the best partial if there was one, and
// otherwise the error.
TEST_F(Dictation, AnErrorOrTheTimeoutAnswersWithTheBestPartialOrFails)
{
    // Short enough to let the timeout really expire in two of the rounds.
    m_dictation->setPhraseTimeout(150ms);
    struct Case {
        const char* name;
        QString partial; // empty: none
        // False means that the test sends nothing further and lets the time run out.
        bool error;
        std::optional<QString> text; // none: "recognition_failed"
    };
    const Case cases[] = {
        { "error after a partial", QStringLiteral("до"), true, QStringLiteral("до") },
        { "error with nothing heard", {}, true, std::nullopt },
        { "no final in time, after a partial", QStringLiteral("почти"), false, QStringLiteral("почти") },
        { "no final in time, nothing heard", {}, false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_script.tasks.clear();
        QElapsedTimer clock;
        // Started before the call, so the measured time includes the whole wait for the timeout.
        clock.start();
        auto reply = recognize(phrase());
        ASSERT_TRUE(testsupport::waitUntil([&] { return m_script.tasks.size() == 1; }));
        if (!c.partial.isEmpty())
            m_script.partial(0, c.partial);
        if (c.error)
            m_script.fail(0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return reply->has_value(); }, 3000));
        // The limit of 140 leaves 10 ms of slack under the 150 ms timeout. A timed-out phrase must
        // take at least that long, and a failed one must be answered sooner, which shows that the
        // error itself ended it.
        if (!c.error)
            EXPECT_GE(clock.elapsed(), 140);
        else
            EXPECT_LT(clock.elapsed(), 140);
        EXPECT_TRUE(c.text ? isText(*reply, *c.text) : isError(*reply, QStringLiteral("recognition_failed")));
        // Holds for both endings, even when the recogniser has already reported an error.
        EXPECT_TRUE(m_script.tasks[0]->cancelled);
    }
}

TEST_F(Dictation, UnusableCallsAreRefusedAndLeaveARunningPhraseAlone)
{
    // Stays unanswered through all the refused calls, so any of them that disturbed it would show
    // up below.
    auto running = recognize(phrase());
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_script.tasks.size() == 1; }));

    // Builds the argument map from the given pairs only, so a row can leave a key out altogether.
    auto with = [](std::initializer_list<std::pair<const char*, QVariant>> items) {
        QVariantMap m;
        for (const auto& [k, v] : items)
            m.insert(QString::fromLatin1(k), v);
        return QVariant(m);
    };
    const QVariant samples = QVariant::fromValue(kit::Float32List { 0.1f });
    // Each row breaks one requirement. The five bytes of "abcde", for instance, hold one 4-byte
    // float and one byte too many.
    const std::pair<const char*, QVariant> cases[] = {
        { "unsupported language", with({ { "language", QStringLiteral("fr-FR") }, { "samples", samples } }) },
        { "language not text", with({ { "language", 7 }, { "samples", samples } }) },
        { "no samples", with({ { "language", QStringLiteral("ru-RU") } }) },
        { "empty samples",
            with(
                { { "language", QStringLiteral("ru-RU") }, { "samples", QVariant::fromValue(kit::Float32List {}) } }) },
        { "bytes that are no whole floats",
            with({ { "language", QStringLiteral("ru-RU") }, { "samples", QByteArray("abcde") } }) },
        { "samples as a plain list",
            with({ { "language", QStringLiteral("ru-RU") }, { "samples", QVariantList { 0.1 } } }) },
        { "not a map", QStringLiteral("ru-RU") },
    };
    for (const auto& [name, args] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isError(call(QStringLiteral("recognize"), args), QStringLiteral("speech_unavailable")));
    }
    // Unlike a valid second phrase, a refused call neither answers nor cancels the one in
    // progress.
    EXPECT_FALSE(running->has_value());
    EXPECT_FALSE(m_script.tasks[0]->cancelled);
    m_script.final(0, QStringLiteral("всё ещё здесь"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return running->has_value(); }));
    EXPECT_TRUE(isText(*running, QStringLiteral("всё ещё здесь")));

    // Method names are case-sensitive: "Prepare" is unknown although "prepare" exists.
    EXPECT_TRUE(call(QStringLiteral("Prepare"), QStringLiteral("ru-RU")).isNotImplemented());
    EXPECT_TRUE(call(QStringLiteral("stop"), {}).isNotImplemented());
}

TEST_F(Dictation, PrepareNeedsPermissionAndARecognizerForTheTag)
{
    using A = SpeechRecognition::Authorization;
    struct Case {
        const char* name;
        A status, afterAsking;
        QVariant tag;
        bool expected;
        int asks;
    };
    // The denied and restricted rows would be granted if asked. A needless request would therefore
    // turn the result to true and the count to 1, and both checks would notice.
    const Case cases[] = {
        { "authorised, known tag", A::Authorized, A::Authorized, QStringLiteral("ru-RU"), true, 0 },
        { "authorised, unknown tag", A::Authorized, A::Authorized, QStringLiteral("de-DE"), false, 0 },
        { "a number", A::Authorized, A::Authorized, 5, false, 0 },
        { "no argument", A::Authorized, A::Authorized, QVariant(), false, 0 },
        { "denied", A::Denied, A::Authorized, QStringLiteral("ru-RU"), false, 0 },
        { "restricted", A::Restricted, A::Authorized, QStringLiteral("ru-RU"), false, 0 },
        { "first time, granted", A::NotDetermined, A::Authorized, QStringLiteral("en-US"), true, 1 },
        { "first time, refused", A::NotDetermined, A::Denied, QStringLiteral("en-US"), false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each round, because asking overwrites the status.
        m_script.status = c.status;
        m_script.afterAsking = c.afterAsking;
        m_script.asked = 0;
        const MethodReply r = call(QStringLiteral("prepare"), c.tag);
        // A refusal is still a successful reply; the answer lies in its boolean value.
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value, QVariant(c.expected));
        EXPECT_EQ(m_script.asked, c.asks);
    }
}

// With no recogniser injected, prepare answers false for every tag tried, and recognize fails with
// the same code as an unusable call.
TEST(SystemDictation, ThisDesktopHasNoSystemRecognizer)
{
    QObject owner;
    auto [host, app] = kit::BinaryMessenger::createPair(&owner);
    MacDictation dictation;
    dictation.registerWith(host);
    kit::MethodChannel channel(QStringLiteral("brisko/dictation"), app);
    for (const char* tag : { "ru-RU", "en-US", "es-ES", "de-DE", "uk-UA" })
        EXPECT_EQ(
            QCoro::waitFor(channel.call(QStringLiteral("prepare"), QString::fromLatin1(tag))).value, QVariant(false));
    const MethodReply r = QCoro::waitFor(channel.call(QStringLiteral("recognize"),
        QVariantMap { { QStringLiteral("language"), QStringLiteral("ru-RU") },
            { QStringLiteral("samples"), QVariant::fromValue(kit::Float32List { 0.1f }) } }));
    EXPECT_EQ(r.kind, MethodReply::Error);
    EXPECT_EQ(r.code, QStringLiteral("speech_unavailable"));
}

} // namespace

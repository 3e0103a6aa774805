// The system's dictation client against a scripted "brisko/dictation" host and against this host's
// own channel, which has no system recogniser.
#include "persona.h"
#include "platform/host_channel.h"
#include "platform/platform_error.h"
#include "stt_mac.h"
#include "stt_session.h"

#include "app/fake_host.h"
#include "app/speech/linux_dictation_host.h"
#include "app/speech/scripted_recorder.h"
#include "support/await.h"
#include "support/failures.h"

#include <kit/codec.h>
#include <kit/messenger.h>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Plays both ends of the dictation channel in one process: a messenger pair joins a scripted host
// to the app's HostChannel, and a RecorderStage stands in for the microphone. A session start
// first sends "prepare" with a locale tag, and only a true reply lets recording begin. Fed PCM is
// then cut into phrases, each sent as a "recognize" call whose reply becomes delivered text.
// Errors surface either from the start or from stop(), so the tests await those before looking at
// the results.
const QString kDictation = QStringLiteral("brisko/dictation");

// Rethrows the stored exception to recover its type. A null pointer is tested first because
// rethrowing one is undefined; no failure and a failure of another type both give nullopt.
std::optional<PlatformError> platformError(const std::exception_ptr& e)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const PlatformError& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

class MacDictationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::tie(hostSide, appSide) = kit::BinaryMessenger::createPair(&owner);
        HostChannel::setMessenger(appSide);
    }
    void TearDown() override
    {
        // HostChannel holds the messenger statically, so it must let go here, while the fixture's
        // members still exist. The persona is process-wide too: without the reset, "uk" from one
        // test would change the tags in the next.
        HostChannel::setMessenger(nullptr);
        Persona::instance().resetForTesting();
    }

    static void setLang(const QString& lang)
    {
        Persona::instance()._publish(QJsonObject { { "persona", QJsonObject { { "lang", lang } } } });
    }

    QObject owner;
    kit::BinaryMessenger* hostSide = nullptr;
    kit::BinaryMessenger* appSide = nullptr;
    // Counts the recorders made and points at the newest one, which shows both that a microphone
    // was opened and where to feed PCM.
    RecorderStage stage;
};

TEST_F(MacDictationTest, LocaleTagsFollowThePersonaLanguage)
{
    // "fr" and the empty string are the fallback cases: a language without its own tag gets ru-RU.
    const std::pair<const char*, const char*> cases[] = { { "ru", "ru-RU" }, { "en", "en-US" }, { "es", "es-ES" },
        { "de", "de-DE" }, { "uk", "uk-UA" }, { "fr", "ru-RU" }, { "", "ru-RU" } };
    for (const auto& [lang, tag] : cases)
        EXPECT_EQ(MacDictation::tag(QString::fromLatin1(lang)), QString::fromLatin1(tag)) << lang;

    FakeHost host(hostSide, { kDictation });
    host.answer(kDictation, "prepare", true);
    setLang("uk");
    auto session = await(MacDictation::start([](QString) {}));
    ASSERT_EQ(host.callsTo(kDictation, "prepare").size(), 1);
    EXPECT_EQ(host.callsTo(kDictation, "prepare")[0].arguments, QVariant(QStringLiteral("uk-UA")))
        << "the tag itself, not a map";
    await(session->stop());
}

TEST_F(MacDictationTest, AnythingButTrueFromPrepareIsUnavailableBeforeRecording)
{
    // The string "true" and the number 1 would both pass QVariant::toBool(), so they check that
    // the reply must be a real bool and not merely convert to true.
    const QVariant answers[] = { QVariant(), QVariant(false), QVariant(QStringLiteral("true")), QVariant(1) };
    for (const QVariant& answer : answers) {
        FakeHost host(hostSide, { kDictation });
        host.answer(kDictation, "prepare", answer);
        const auto error = platformError(failureOf(MacDictation::start([](QString) {})));
        ASSERT_TRUE(error) << answer.toString().toStdString();
        EXPECT_EQ(error->code(), "speech_unavailable");
        EXPECT_TRUE(error->message().isEmpty());
        EXPECT_EQ(stage.made, 0) << "the microphone is never opened";
    }

    // The loop's hosts are gone by now, so this one alone answers the channel.
    FakeHost host(hostSide, { kDictation });
    host.fail(kDictation, "prepare", "permission_error");
    const auto error = platformError(failureOf(MacDictation::start([](QString) {})));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "permission_error") << "the host's own error goes on unchanged";
}

TEST_F(MacDictationTest, PhrasesAreRecognisedByTheHostInTurn)
{
    // Replies are listed in the order the phrases are spoken. A failed phrase does not hold back
    // later ones: with "a", an error, then "c", both texts arrive and the error waits for stop().
    struct Case {
        const char* name;
        QList<kit::MethodReply> replies;
        QStringList delivered;
        std::optional<QString> stopError;
    };
    const Case cases[] = {
        { "empty answer dropped",
            { kit::MethodReply::success(QStringLiteral("a")), kit::MethodReply::success(QStringLiteral("")),
                kit::MethodReply::success(QStringLiteral("c")) },
            { "a", "c" }, std::nullopt },
        { "second fails",
            { kit::MethodReply::success(QStringLiteral("a")),
                kit::MethodReply::error(QStringLiteral("recognition_failed"), QString()),
                kit::MethodReply::success(QStringLiteral("c")) },
            { "a", "c" }, QStringLiteral("recognition_failed") },
        { "nothing answered", { kit::MethodReply::success(), kit::MethodReply::success(QStringLiteral("b")) }, { "b" },
            std::nullopt },
    };
    for (const Case& c : cases) {
        FakeHost host(hostSide, { kDictation });
        host.answer(kDictation, "prepare", true);
        int asked = 0;
        // value() returns a default reply past the end of the list instead of asserting, so a
        // surplus call shows up in the call count below.
        host.script(kDictation, "recognize", [&](const QVariant&) { return c.replies.value(asked++); });
        QStringList delivered;
        auto session = await(MacDictation::start([&](QString text) { delivered.append(text); }));
        QList<int> lengths;
        for (int i = 0; i < int(c.replies.size()); ++i) {
            // Each phrase is one frame longer than the last, so a swapped pair would be noticed:
            // 32, 33 and 34 frames give 15360, 15840 and 16320 samples. The 22 quiet frames close
            // the phrase and belong to it.
            stage.last->feed(pcmFrames(10 + i, 0.1));
            stage.last->feed(pcmFrames(22, 0.001));
            lengths.append((10 + i + 22) * 480);
        }
        // stop() has to finish first, since it waits for the outstanding replies and carries the
        // recognition error.
        const auto error = platformError(failureOf(session->stop()));
        EXPECT_EQ(delivered, c.delivered) << c.name;
        EXPECT_EQ(error ? std::optional<QString>(error->code()) : std::nullopt, c.stopError) << c.name;
        const auto calls = host.callsTo(kDictation, "recognize");
        ASSERT_EQ(calls.size(), c.replies.size()) << c.name;
        for (int i = 0; i < int(calls.size()); ++i) {
            const QVariantMap arguments = calls[i].arguments.toMap();
            // No language was published in this test, so the fallback tag is sent.
            EXPECT_EQ(arguments.value("language"), QVariant(QStringLiteral("ru-RU"))) << c.name;
            const QVariant samples = arguments.value("samples");
            // The exact type matters: a plain variant list of numbers would not do for the
            // samples.
            ASSERT_EQ(samples.typeId(), qMetaTypeId<kit::Float32List>()) << c.name;
            EXPECT_EQ(samples.value<kit::Float32List>().size(), lengths[i]) << c.name << " phrase " << i;
        }
    }
}

TEST_F(MacDictationTest, ThisHostHasNoSystemRecogniser)
{
    const auto system = registerLinuxDictation(hostSide);
    // Asks the channel directly first, to show that the refusal below comes from a real false
    // reply and not from an unanswered call.
    auto prepare = await(HostChannel::call(kDictation, QStringLiteral("prepare"), QStringLiteral("ru-RU")));
    EXPECT_EQ(prepare, QVariant(false));
    const auto error = platformError(failureOf(MacDictation::start([](QString) {})));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "speech_unavailable");
    EXPECT_EQ(stage.made, 0);
}

} // namespace

// The voice catalog, the voices' downloads against the fixture server playing the model host, and
// rendering a line with the real helper and a tiny voice model that python3-onnx writes at test time.
#include "alarm_voices.h"
#include "base/app_paths.h"
#include "l10n/l10n.h"
#include "speech_failure.h"
#include "voice.h"

#include "support/failures.h"
#include "support/signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Checks voices from catalog lookup through download to rendered wave file. The download tests
// point the model host at a local server and shrink the catalog's sizes, so a file of a few
// thousand bytes counts as a whole model. The render tests run a helper process, either the real
// one with a generated model or a shell script that leaves a mark when started. The catalog, text
// language and helper path are shared by the process, so whatever a test overrides has to be put
// back.
const QString kOwner = QStringLiteral("owner");
const QByteArray kTokens = "_ 0\na 1\n";
// Stands in for the real size of a model. Readiness compares the file on disk with the catalog's
// figure, so served and written models must have exactly this length.
constexpr qint64 kSmall = 9000;

// The catalog with model files small enough to serve.
QList<Voice> smallCatalog()
{
    QList<Voice> catalog = voiceCatalog();
    for (Voice& voice : catalog)
        voice.bytes = kSmall;
    return catalog;
}

QString modelPath(const QString& model, const QString& file)
{
    // For denis and tokens.txt this gives
    // "/owner/vits-piper-ru_RU-denis-medium/resolve/main/tokens.txt".
    return QStringLiteral("/%1/vits-piper-%2/resolve/main/%3").arg(kOwner, model, file);
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // In a helper function a failed ASSERT returns from here only; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The processes whose parent is this test.
QStringList children()
{
    QStringList found;
    const QString me = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A process can end between the listing and this read, and some entries of /proc aren't
        // processes; both are skipped.
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // Cutting after the last ")" keeps blanks in the name from shifting the fields: "12 (a b)
        // S 7" leaves "S" and "7", so index 1 is the parent.
        const QString line = QString::fromUtf8(stat.readAll());
        // "pid (name) state ppid …"; the name may hold blanks.
        const QStringList rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == me)
            found << pid;
    }
    // A child that has ended but not been waited for is still listed, so an empty result means
    // that helpers were stopped and reaped.
    return found;
}

// ---- The catalog ----

TEST(VoiceCatalogTest, OrderAndLookups)
{
    // The order matters beyond display, as irina at the front is also what failed lookups return.
    QStringList ids;
    for (const Voice& v : voiceCatalog())
        ids << v.id;
    EXPECT_EQ(ids,
        QStringList({ "irina", "denis", "dmitri", "ruslan", "lessac", "ryan", "sharvard", "davefx", "kerstin",
            "thorsten", "lada", "mykyta" }));

    // An unmatched gender stays within the language (es/x gives sharvard), while an unknown or
    // empty language falls back to irina.
    const struct {
        const char* lang;
        const char* gender;
        const char* id;
    } picks[] = {
        { "ru", "m", "denis" },
        { "ru", "f", "irina" },
        { "uk", "f", "lada" },
        { "uk", "m", "mykyta" },
        { "es", "x", "sharvard" },
        { "de", "m", "thorsten" },
        { "fr", "f", "irina" },
        { "", "", "irina" },
    };
    for (const auto& p : picks)
        EXPECT_EQ(voiceFor(p.lang, p.gender).id, p.id) << p.lang << "/" << p.gender;

    // Ids match exactly, including case, and an unknown one yields irina rather than an error.
    // Callers that must reject strangers can't rely on this lookup alone.
    for (const char* id : { "", "../x", "Irina", "nobody" })
        EXPECT_EQ(voiceById(id).id, "irina") << id;
    EXPECT_EQ(voiceById("sharvard").speaker, 1);
}

TEST(VoiceCatalogTest, UkrainianVoicesShareOneModelAndFolder)
{
    TempHome home;
    setAppSupportDirForTesting(home.path() + "/support");
    // Copied, unlike mykyta, because its fields are overwritten further down.
    Voice lada = voiceById("lada");
    const Voice& mykyta = voiceById("mykyta");
    // Voices that share a model get a folder named after the model; denis, with a model of his
    // own, gets one named after the id.
    EXPECT_EQ(Voices::_dir(lada), appSupportDir() + "/voices/uk_UA-ukrainian_tts-medium");
    EXPECT_EQ(Voices::_dir(mykyta), Voices::_dir(lada));
    EXPECT_EQ(Voices::_dir(voiceById("denis")), appSupportDir() + "/voices/denis");
    EXPECT_EQ(lada.speaker, 0);
    EXPECT_EQ(mykyta.speaker, 1);
    // Apart from who speaks, one voice.
    lada.id = mykyta.id;
    lada.name = mykyta.name;
    lada.gender = mykyta.gender;
    lada.speaker = mykyta.speaker;
    EXPECT_EQ(lada, mykyta);
    setAppSupportDirForTesting({});
}

// ---- Downloads ----

class VoiceDownloadTest : public SignedInTest {
protected:
    void SetUp() override
    {
        // The base comes first, since the fixture server must be there before its address is put
        // into the environment.
        SignedInTest::SetUp();
        qputenv("DORVO_MODEL_HOST", server.origin().toUtf8());
        qputenv("DORVO_MODEL_OWNER", kOwner.toUtf8());
        // Must be in place before a test looks up its voice, or the real model size would be
        // expected of the small file.
        setVoiceCatalogForTesting(smallCatalog());
        setTextLanguage("en");
    }

    void TearDown() override
    {
        // Undone ahead of the base's teardown, so nothing still points at the fixture server once
        // that is gone.
        setTextLanguage("ru");
        setVoiceCatalogForTesting({});
        qunsetenv("DORVO_MODEL_HOST");
        qunsetenv("DORVO_MODEL_OWNER");
        SignedInTest::TearDown();
    }

    // A modelSize other than kSmall makes the server send a model that doesn't match the catalog.
    void serve(const Voice& voice, qint64 modelSize = kSmall)
    {
        server.on("GET", modelPath(voice.model, "tokens.txt")).reply(Reply::bytes(kTokens));
        server.on("GET", modelPath(voice.model, voice.model + ".onnx")).reply(Reply::generated(modelSize));
    }

    QStringList fetched() const
    {
        QStringList files;
        // Other requests to the server are left out by the owner prefix. File names come in the
        // order of the requests, repeats included.
        for (const Request& r : server.requests())
            if (r.path.startsWith("/" + kOwner + "/"))
                files << r.path.section('/', -1);
        return files;
    }

    std::exception_ptr download(const Voice& voice, QList<double>* progress = nullptr)
    {
        // Returns null on success, so EXPECT_FALSE(download(...)) means that it worked. The wait
        // ends with the download, so the callback doesn't outlive the caller's progress list.
        return failureOf(Voices::download(voice, [progress](double p) {
            if (progress)
                progress->append(p);
        }));
    }
};

TEST_F(VoiceDownloadTest, FetchesBothFilesIntoTheSharedFolder)
{
    const Voice& lada = voiceById("lada");
    serve(lada);
    EXPECT_FALSE(await(Voices::isReady(lada)));
    QList<double> progress;
    EXPECT_FALSE(download(lada, &progress));
    // The small tokens file is asked for before the model. The model's name on the host is not
    // kept: on disk it becomes model.onnx.
    EXPECT_EQ(fetched(), QStringList({ "tokens.txt", "uk_UA-ukrainian_tts-medium.onnx" }));
    EXPECT_EQ(QFileInfo(Voices::_dir(lada) + "/model.onnx").size(), kSmall);
    // The model is written under a .part name first; a leftover would mean that it was copied
    // rather than renamed, or not finished.
    EXPECT_FALSE(QFileInfo::exists(Voices::_dir(lada) + "/model.onnx.part"));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);

    // The other voice of the model is there with it.
    const int requests = server.requests().size();
    EXPECT_TRUE(await(Voices::isReady(voiceById("mykyta"))));
    // Readiness is judged from the disk alone, with no question to the host.
    EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(VoiceDownloadTest, AWholeModelIsKeptButTheTokensComeAgain)
{
    const Voice& denis = voiceById("denis");
    serve(denis);
    // Exactly the catalog's size, so the model counts as whole and isn't asked for again.
    writeFile(Voices::_dir(denis) + "/model.onnx", generatedBytes(0, kSmall));
    writeFile(Voices::_dir(denis) + "/tokens.txt", "old");
    QList<double> progress;
    EXPECT_FALSE(download(denis, &progress));
    EXPECT_EQ(fetched(), QStringList { "tokens.txt" });
    // Progress follows the model's bytes; fetching the tokens alone reports none.
    EXPECT_TRUE(progress.isEmpty());
    QFile tokens(Voices::_dir(denis) + "/tokens.txt");
    ASSERT_TRUE(tokens.open(QIODevice::ReadOnly));
    EXPECT_EQ(tokens.readAll(), kTokens);

    // A model one byte short counts as missing and comes again in full.
    writeFile(Voices::_dir(denis) + "/model.onnx", generatedBytes(0, kSmall - 1));
    EXPECT_FALSE(await(Voices::isReady(denis)));
    EXPECT_FALSE(download(denis));
    // The request list covers the whole test, so a count of 1 shows that the first download
    // skipped the model and the second fetched it.
    EXPECT_EQ(fetched().count("ru_RU-denis-medium.onnx"), 1);
    EXPECT_TRUE(await(Voices::isReady(denis)));
}

TEST_F(VoiceDownloadTest, FailuresSayWhatWentWrong)
{
    const Voice& ryan = voiceById("ryan");
    const struct {
        const char* name;
        int tokenStatus;
        int modelStatus;
        qint64 modelSize;
        SpeechFailure::Kind kind;
        const char* text;
    } cases[] = {
        { "tokens missing", 404, 200, kSmall, SpeechFailure::Kind::Http, "The voice didn't download: HTTP 404" },
        { "model missing", 200, 404, kSmall, SpeechFailure::Kind::Http, "The voice didn't download: HTTP 404" },
        { "server error", 200, 503, kSmall, SpeechFailure::Kind::Http, "The voice didn't download: HTTP 503" },
        { "short model", 200, 200, kSmall - 10, SpeechFailure::Kind::FileSystem,
            "The voice didn't download completely — try again" },
        { "long model", 200, 200, kSmall + 10, SpeechFailure::Kind::FileSystem,
            "The voice didn't download completely — try again" },
    };
    for (const auto& c : cases) {
        // Starts each case without files, so nothing left by the one before can make the voice
        // look ready.
        QDir(appSupportDir() + "/voices").removeRecursively();
        // Both routes are set again for each case, so a status from the case before doesn't
        // linger.
        server.on("GET", modelPath(ryan.model, "tokens.txt"))
            .reply(c.tokenStatus == 200 ? Reply::bytes(kTokens) : Reply::status(c.tokenStatus));
        server.on("GET", modelPath(ryan.model, ryan.model + ".onnx"))
            .reply(c.modelStatus == 200 ? Reply::generated(c.modelSize) : Reply::status(c.modelStatus));
        // The model is checked against the catalog in both directions: 8990 and 9010 bytes fail
        // alike where 9000 is expected, even though the server answered 200.
        const auto failure = failureAs<SpeechFailure>(download(ryan));
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->kind, c.kind) << c.name;
        EXPECT_EQ(failure->text, QString::fromUtf8(c.text)) << c.name;
        EXPECT_FALSE(await(Voices::isReady(ryan))) << c.name;
    }
}

TEST_F(VoiceDownloadTest, NetworkFailuresReadLikeTheModels)
{
    // A port given back could go to another test's server before the request comes; this one stays
    // taken and refuses.
    const QByteArray refused = FixtureServer::closedOrigin().toUtf8();
    const Voice& ryan = voiceById("ryan");
    const struct {
        const char* name;
        const char* lang;
        // False sends the request to the refusing address, so the replies set up below don't come
        // into play.
        bool reachable;
        SpeechFailure::Kind kind;
        const char* text;
    } cases[] = {
        { "no connection", "en", false, SpeechFailure::Kind::General,
            "The voice didn't download: no connection to the model host" },
        { "no connection", "ru", false, SpeechFailure::Kind::General,
            "Голос не скачался: нет связи с сервером моделей" },
        { "cut mid-model", "en", true, SpeechFailure::Kind::FileSystem,
            "The voice didn't download completely — try again" },
        { "cut mid-model", "ru", true, SpeechFailure::Kind::FileSystem,
            "Голос скачался не полностью — попробуй ещё раз" },
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.name) + " in " + c.lang;
        setTextLanguage(c.lang);
        qputenv("DORVO_MODEL_HOST", c.reachable ? server.origin().toUtf8() : refused);
        server.on("GET", modelPath(ryan.model, "tokens.txt")).reply(Reply::bytes(kTokens));
        // The headers promise a whole model but the connection is reset early. This reads as an
        // incomplete file, not as a missing connection.
        server.on("GET", modelPath(ryan.model, ryan.model + ".onnx")).reply(Reply::generated(kSmall).resetAfter(10));
        const auto failure = failureAs<SpeechFailure>(download(ryan));
        ASSERT_TRUE(failure) << name;
        EXPECT_EQ(failure->kind, c.kind) << name;
        EXPECT_EQ(failure->text, QString::fromUtf8(c.text)) << name;
    }
}

TEST_F(VoiceDownloadTest, FoldersComeOnlyFromTheCatalog)
{
    // An id the catalog lacks names no folder and fetches nothing.
    Voice stranger = voiceById("irina");
    // Used as a folder name, this would climb out of voices and out of the support folder.
    stranger.id = "../../outside";
    stranger.model = "../../outside";
    EXPECT_TRUE(failureAs<SpeechFailure>(download(stranger)));
    // Readiness of a stranger is an error too, not a plain "no".
    EXPECT_TRUE(failureAs<SpeechFailure>(failureOf(Voices::isReady(stranger))));
    EXPECT_TRUE(fetched().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(appSupportDir() + "/voices"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/outside"));

    // A known id with a forged record uses the catalog's own.
    Voice forged = voiceById("lada");
    // Only the id is taken from the caller's record. Were the rest used, the request would go to a
    // path that isn't served and the files to a folder other than the shared one.
    forged.model = "../../elsewhere";
    forged.sharedDir = false;
    serve(voiceById("lada"));
    EXPECT_FALSE(download(forged));
    EXPECT_EQ(QDir(appSupportDir() + "/voices").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList { "uk_UA-ukrainian_tts-medium" });
}

// ---- Rendering ----

class VoiceRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setAppSupportDirForTesting(home.path() + "/support");
        setTextLanguage("en");
    }

    void TearDown() override
    {
        // Tests may leave a script as helper and a short time limit; both would spoil the next
        // rendering.
        Voices::setHelperProgramForTesting({});
        Voices::setRenderLimitForTesting(0ms);
        setTextLanguage("ru");
        setAppSupportDirForTesting({});
    }

    // Tests that need real sound skip without the helper; those with a shell script run anyway.
    static bool haveHelper() { return QFileInfo(Voices::helperProgram()).isExecutable(); }

    // The tiny voice in the folder of lada and mykyta, whole or as "--garbage".
    bool makeModel(const QString& fault = {})
    {
        const QString folder = Voices::_dir(voiceById("lada"));
        // Clears the previous model first, so a failed generation can't leave an older one that
        // still works.
        QDir(folder).removeRecursively();
        QStringList args { QStringLiteral(DORVO_SPEECH_TEST_DIR "/make_tts_model.py"), folder };
        // An empty fault adds no argument, so the script writes a whole model.
        if (!fault.isEmpty())
            args << fault;
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), args);
        // False as well if python can't be started or takes over a minute; the exit code is read
        // only after it has finished.
        const bool ok = python.waitForFinished(60000) && python.exitCode() == 0;
        if (!ok)
            ADD_FAILURE() << python.readAllStandardError().toStdString();
        return ok;
    }

    // A stand-in helper: a shell script that leaves a mark when it runs, then does `then`.
    QString fakeHelper(const QString& then)
    {
        const QString path = home.path() + "/fake-speech";
        writeFile(path, ("#!/bin/sh\ntouch '" + marker() + "'\n" + then + "\n").toUtf8());
        // A newly written file isn't executable, and without this bit the script couldn't be
        // launched.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QString marker() const { return home.path() + "/helper-ran"; }

    static QString render(const char* id, const QString& text, std::optional<QList<QList<qint64>>> phonemes = {},
        const QString& tag = "preview")
    {
        // Waits up to 60 s for the wave file's path; a SpeechFailure passes through to the caller.
        return await(Voices::render(voiceById(id), text, phonemes, tag), 60000);
    }

    static std::optional<SpeechFailure> renderFailure(const char* id, const QString& text,
        std::optional<QList<QList<qint64>>> phonemes = {}, const QString& tag = "preview")
    {
        // Turns the exception into a value, and no value means that the rendering worked. Other
        // exception types aren't caught and fail the test.
        try {
            render(id, text, phonemes, tag);
        } catch (const SpeechFailure& f) {
            return f;
        }
        return std::nullopt;
    }

    // The samples of a 16-bit mono wave file.
    static qint64 samples(const QString& path) { return (QFileInfo(path).size() - 44) / 2; }

    TempHome home;
};

TEST_F(VoiceRenderTest, PlainTextVoicesReadTheLowerCasedText)
{
    if (!haveHelper())
        GTEST_SKIP() << "no dorvo-speech (sherpa-onnx missing)";
    ASSERT_TRUE(makeModel());
    // Capitals are no tokens of the voice: only the lower-cased text gives a tone per letter.
    const QString path = render("lada", QString::fromUtf8("ДОБРИЙ РАНОК"), QList<QList<qint64>> { { 7, 8 } });
    EXPECT_EQ(QFileInfo(path).fileName(), "alarm-preview.wav");
    EXPECT_EQ(QFileInfo(path).absolutePath(), Voices::renderFolder());
    // The phrase has 12 characters with the blank, at 1600 samples or more for each: at least
    // 19200. Reading the two phoneme ids passed along instead would fall far short.
    EXPECT_GE(samples(path), 12 * 1600);

    // The same tag again: the same file, replaced, and nothing else beside it.
    const QString again = render("mykyta", QString::fromUtf8("Так"));
    EXPECT_EQ(again, path);
    // Three letters stay under 9600 samples, well below the first rendering, so the file really
    // was replaced. The voice differs but the tag alone decides the name.
    EXPECT_LT(samples(again), 6 * 1600);
    EXPECT_EQ(QDir(Voices::renderFolder()).entryList(QDir::Files), QStringList { "alarm-preview.wav" });
    EXPECT_TRUE(children().isEmpty());
}

TEST_F(VoiceRenderTest, AFailedRenderingCostsOnlyTheHelper)
{
    if (!haveHelper())
        GTEST_SKIP() << "no dorvo-speech (sherpa-onnx missing)";
    // The first and last cases use a whole model and fail because of the text; the middle one has
    // good text and a broken model. The user reads the same sentence for all three.
    const struct {
        const char* name;
        const char* fault;
        const char* text;
    } cases[] = {
        { "no letter the voice knows", "", "12345" },
        { "a corrupt model", "--garbage", "добрий ранок" },
        { "an empty line", "", "" },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(makeModel(c.fault)) << c.name;
        const auto failure = renderFailure("lada", QString::fromUtf8(c.text));
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->text, "The voice couldn't read the phrase") << c.name;
        EXPECT_TRUE(children().isEmpty()) << c.name;
        // An unfinished wave file carries .part in its name and must not be left behind.
        EXPECT_TRUE(QDir(Voices::renderFolder()).entryList(QDir::Files).filter(".part").isEmpty()) << c.name;
    }
    // The app renders on after the crash.
    ASSERT_TRUE(makeModel());
    EXPECT_GE(samples(render("lada", "так")), 3 * 1600);
}

TEST_F(VoiceRenderTest, PhonemeVoicesNeverStartTheHelper)
{
    Voices::setHelperProgramForTesting(fakeHelper("exit 1"));
    // A voice that isn't plain text needs phonemes. Without them the message names the voice, and
    // with them it still fails before a process is started.
    auto failure = renderFailure("irina", "Доброе утро");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, "no phonemes for irina");
    failure = renderFailure("irina", "Доброе утро", QList<QList<qint64>> { { 1, 2, 3 } });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, "The voice couldn't read the phrase");
    EXPECT_FALSE(QFileInfo::exists(marker()));

    // The same stand-in does run for a voice that reads text, and its failure is the voice's.
    failure = renderFailure("lada", "так");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, "The voice couldn't read the phrase");
    // The counter-check: it proves that the script does leave its mark, so the missing mark above
    // means something. No model was made, so the files aren't checked before the helper starts.
    EXPECT_TRUE(QFileInfo::exists(marker()));
}

TEST_F(VoiceRenderTest, TheAlarmSeesTheCatalogsVoices)
{
    CatalogAlarmVoices voices;
    const AlarmVoice mykyta = voices.byId("mykyta");
    EXPECT_EQ(mykyta.id, "mykyta");
    EXPECT_EQ(mykyta.lang, "uk");
    EXPECT_TRUE(mykyta.plainText);
    // The alarm's lookup has the same fallback as the catalog, so an unknown id becomes irina, who
    // needs phonemes.
    const AlarmVoice unknown = voices.byId("../x");
    EXPECT_EQ(unknown.id, "irina");
    EXPECT_EQ(unknown.lang, "ru");
    EXPECT_FALSE(unknown.plainText);

    setVoiceCatalogForTesting(smallCatalog());
    EXPECT_FALSE(await(voices.isReady(mykyta)));
    // Filler bytes are enough, because readiness looks at the size and not the content. Written to
    // lada's folder, they make mykyta ready.
    writeFile(Voices::_dir(voiceById("lada")) + "/model.onnx", QByteArray(kSmall, 'x'));
    writeFile(Voices::_dir(voiceById("lada")) + "/tokens.txt", "a 1\n");
    EXPECT_TRUE(await(voices.isReady(mykyta)));
    setVoiceCatalogForTesting({});

    // A voice that needs phonemes fails before any helper runs, and the ring then speaks the line.
    Voices::setHelperProgramForTesting(fakeHelper("exit 1"));
    const Line line { "Доброе утро", QList<QList<qint64>> { { 1, 2 } } };
    bool failed = false;
    try {
        await(voices.render(line, unknown, "ring"));
    } catch (const SpeechFailure&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    // No mark, so the failure was raised before the helper's turn and cost the ring no waiting for
    // a process.
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(VoiceRenderTest, AHelperThatHangsIsStopped)
{
    // exec replaces the shell, so the process to be stopped is the sleep itself and no grandchild
    // is left running.
    Voices::setHelperProgramForTesting(fakeHelper("exec sleep 30"));
    // Far below the 30 s sleep, so the rendering can end in time only if the limit stops the
    // helper.
    Voices::setRenderLimitForTesting(300ms);
    const auto failure = renderFailure("lada", "так");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, "The voice couldn't read the phrase");
    EXPECT_TRUE(children().isEmpty());
}

TEST_F(VoiceRenderTest, RenderedFilesStayInAPrivateFolder)
{
    const QString folder = Voices::renderFolder();
    ASSERT_FALSE(folder.isEmpty());
    // The system's temporary folder itself won't do, as other users can reach it; a folder of its
    // own with owner-only rights is expected.
    EXPECT_NE(QDir(folder).absolutePath(), QDir(QDir::tempPath()).absolutePath());
    EXPECT_EQ(std::filesystem::status(folder.toStdString()).permissions(), std::filesystem::perms::owner_all);
    // A tag that could leave it is refused before anything runs.
    Voices::setHelperProgramForTesting(fakeHelper("exit 0"));
    // The tag becomes part of the file name, so separators, a bare ".." and an empty tag are
    // refused.
    for (const char* tag : { "../escape", "a/b", "", ".." })
        EXPECT_TRUE(renderFailure("lada", "так", std::nullopt, tag)) << tag;
    // The script exits with 0 but writes no sound, so a failure alone would prove little; the
    // missing mark shows that the tag was refused first.
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

} // namespace

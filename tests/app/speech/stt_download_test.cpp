// The dictation model catalog and its downloads, against the fixture server playing the model host
// with a catalog of small files.
#include "base/app_paths.h"
#include "l10n/l10n.h"
#include "model_host.h"
#include "persona.h"
#include "speech_failure.h"
#include "stt.h"
#include "voice.h"

#include "support/failures.h"
#include "support/signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Goes both into the environment and into every path built by pathOf, so the addresses the
// application asks for match the replies scripted here.
const QString kOwner = QStringLiteral("owner");

// A listed size of 0 marks a file whose length is not known in advance, here each token list. The
// other sizes are small enough for tests to compare whole files.
QList<SttModel> smallCatalog()
{
    return {
        { "giga", "gigaam-v3", "giga-repo", { { "model.int8.onnx", 70000 }, { "tokens.txt", 0 } }, { "ru" } },
        { "canary", "canary-180m", "canary-repo",
            { { "encoder.int8.onnx", 300000 }, { "decoder.int8.onnx", 200000 }, { "tokens.txt", 0 } },
            { "en", "es", "de" } },
        { "whisper", "whisper-small", "whisper-repo",
            { { "small-encoder.int8.onnx", 500 }, { "small-decoder.int8.onnx", 700 }, { "small-tokens.txt", 0 } },
            { "uk" } },
    };
}

// For example, "giga-repo" and "tokens.txt" give /owner/giga-repo/resolve/main/tokens.txt, the
// path part of the address that modelFileUrl builds.
QString pathOf(const QString& repo, const QString& file)
{
    return QStringLiteral("/%1/%2/resolve/main/%3").arg(kOwner, repo, file);
}

const QByteArray kTokens = "<blk> 0\n▁да 1\n";

// A missing file reads as empty too, so a test that expects an empty file must establish by other
// means that it exists, as ready() does.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it. A failed open ends this helper, not the test that
// called it.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Points the application at the fixture server and swaps in the small catalog. A typical test
// scripts replies with serve, runs download, then looks at the error, the recorded requests and
// the files on disk.
class SttDownloadTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        qputenv("DORVO_MODEL_HOST", server.origin().toUtf8());
        qputenv("DORVO_MODEL_OWNER", kOwner.toUtf8());
        RodaDoz::instance().setCatalogForTesting(smallCatalog());
        setLang("ru");
    }

    void TearDown() override
    {
        // The catalog, the silence limit, the persona and the environment belong to the whole
        // process, so whatever a test changed would otherwise reach the next one.
        RodaDoz::instance().setCatalogForTesting({});
        ModelHostClient::setSilenceLimitForTesting(0ms);
        qunsetenv("DORVO_MODEL_HOST");
        qunsetenv("DORVO_MODEL_OWNER");
        Persona::instance().resetForTesting();
        SignedInTest::TearDown();
    }

    // Publishes a persona that holds nothing but the language. RodaDoz picks its model from it on
    // the next call, and error texts follow it as well.
    static void setLang(const char* lang)
    {
        Persona::instance()._publish(
            QJsonObject { { "persona", QJsonObject { { "lang", QString::fromLatin1(lang) } } } });
    }

    // Every file of `model` as the host serves it when nothing is scripted otherwise.
    void serve(const SttModel& model)
    {
        // Generated replies carry the same bytes as generatedBytes(0, size), which is what tests
        // compare the files with. A later reply for the same path replaces the earlier one, so
        // tests call this first and script their exception after it, and call it again to undo
        // that.
        for (const auto& [name, size] : model.files)
            server.on("GET", pathOf(model.repo, name)).reply(size > 0 ? Reply::generated(size) : Reply::bytes(kTokens));
    }

    QString fileOf(const SttModel& model, const QString& name) const
    {
        return appSupportDir() + "/" + model.dir + "/" + name;
    }

    // Writes every file of `model` complete, the token list with `tokens`.
    void writeComplete(const SttModel& model, const QByteArray& tokens = kTokens)
    {
        for (const auto& [name, size] : model.files)
            writeFile(fileOf(model, name), size > 0 ? generatedBytes(0, size) : tokens);
    }

    // Keeps only requests below the owner's path, which leaves out whatever else reached the
    // server, redirect targets such as /mirror/model.bin included.
    QList<Request> modelRequests() const
    {
        QList<Request> out;
        for (const Request& r : server.requests())
            if (r.path.startsWith("/" + kOwner + "/"))
                out.append(r);
        return out;
    }

    // File names in the order they were requested, so comparing with a list checks the order and
    // any repeats too.
    QStringList requestedFiles() const
    {
        QStringList out;
        for (const Request& r : modelRequests())
            out.append(r.path.section('/', -1));
        return out;
    }

    // Returns null on success, which is why tests write ASSERT_FALSE(download()) for a download
    // that must go through. Pass a vector to collect the progress values.
    static std::exception_ptr download(std::vector<double>* progress = nullptr)
    {
        return failureOf(RodaDoz::instance().download([progress](double p) {
            if (progress)
                progress->push_back(p);
        }));
    }

    static bool ready() { return await(RodaDoz::instance().isReady()); }

    // Taken by position, so the order of smallCatalog matters here.
    SttModel giga = smallCatalog()[0];
    SttModel canary = smallCatalog()[1];
};

// Runs without the fixture, so it reads the built-in catalog and not the small one. Languages that
// no model lists, and an empty language, fall back to "giga".
TEST(SttCatalog, ModelsByLanguageAndSizes)
{
    const struct {
        const char* lang;
        const char* id;
    } cases[] = { { "ru", "giga" }, { "en", "canary" }, { "es", "canary" }, { "de", "canary" }, { "uk", "whisper" },
        { "fr", "giga" }, { "", "giga" } };
    for (const auto& c : cases)
        EXPECT_EQ(sttModelFor(c.lang).id, c.id) << c.lang;

    const QList<SttModel>& models = sttModels();
    ASSERT_EQ(models.size(), 3);
    EXPECT_EQ(models[0].sizeMb(), 225);
    EXPECT_EQ(models[1].sizeMb(), 207);
    EXPECT_EQ(models[2].sizeMb(), 375);
    EXPECT_EQ(models[1].dir, "canary-180m");
    EXPECT_EQ(models[1].files.size(), 3);
    EXPECT_EQ(models[1].files.last().first, "tokens.txt");
    EXPECT_EQ(models[2].files.last().first, "small-tokens.txt");
}

// Publishing a new language is enough: model, folder and readiness all follow on the next call,
// with no restart of any kind.
TEST_F(SttDownloadTest, PersonaLanguageSwitchesModelAtOnce)
{
    serve(giga);
    serve(canary);
    EXPECT_TRUE(RodaDoz::instance().folder().endsWith("/gigaam-v3"));
    ASSERT_FALSE(download());
    EXPECT_TRUE(ready());
    EXPECT_EQ(readFile(fileOf(giga, "model.int8.onnx")), generatedBytes(0, 70000));
    EXPECT_EQ(readFile(fileOf(giga, "tokens.txt")), kTokens);

    setLang("en");
    EXPECT_EQ(RodaDoz::instance().model().id, "canary");
    EXPECT_TRUE(RodaDoz::instance().folder().endsWith("/canary-180m"));
    // The first model is still complete on disk, but readiness looks only at the folder of the
    // current model.
    EXPECT_FALSE(ready());
    // Forgets the recorded requests but keeps the scripted replies, so the next list holds the
    // second download alone.
    server.clear();
    ASSERT_FALSE(download());
    EXPECT_EQ(requestedFiles(), QStringList({ "encoder.int8.onnx", "decoder.int8.onnx", "tokens.txt" }));
    for (const Request& r : modelRequests())
        EXPECT_TRUE(r.path.contains("/canary-repo/")) << r.path.toStdString();
    EXPECT_TRUE(ready());
    EXPECT_TRUE(QFileInfo::exists(fileOf(canary, "encoder.int8.onnx")));
}

// A file with a listed size must match it to the byte: 70000 is ready, 69999 and 70001 are not.
// The token list may have any length, even none, but it must exist.
TEST_F(SttDownloadTest, ReadinessByExactSizes)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool ready;
    } cases[] = {
        { "complete", [this] { writeComplete(giga); }, true },
        { "empty token list", [this] { writeComplete(giga, ""); }, true },
        { "long token list", [this] { writeComplete(giga, QByteArray(100000, 'x')); }, true },
        { "a byte short",
            [this] {
                writeComplete(giga);
                writeFile(fileOf(giga, "model.int8.onnx"), generatedBytes(0, 69999));
            },
            false },
        { "a byte long",
            [this] {
                writeComplete(giga);
                writeFile(fileOf(giga, "model.int8.onnx"), generatedBytes(0, 70001));
            },
            false },
        { "no token list",
            [this] {
                writeComplete(giga);
                QFile::remove(fileOf(giga, "tokens.txt"));
            },
            false },
        { "no folder", [] {}, false },
    };
    for (const auto& c : cases) {
        // Each case starts from nothing; otherwise "no folder" would find what the case before it
        // had written.
        QDir(appSupportDir() + "/gigaam-v3").removeRecursively();
        c.arrange();
        EXPECT_EQ(ready(), c.ready) << c.name;
    }
}

TEST_F(SttDownloadTest, NoApplicationSupportFolderIsNotReadyNeverAThrow)
{
    // A regular file where the data folder should be: the folder cannot be made.
    writeFile(home.file("blocked"), "x");
    // Both variables are redirected because the data folder falls back to a path under HOME when
    // XDG_DATA_HOME gives none.
    const QByteArray before = qgetenv("XDG_DATA_HOME"), beforeHome = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", home.file("blocked/data").toUtf8());
    qputenv("HOME", home.file("blocked/home").toUtf8());
    // Runs on every way out, including the early return of a failed ASSERT, so later tests get
    // their real folders back.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", before);
        qputenv("HOME", beforeHome);
    });
    // With the test folder withdrawn, the path has to come from the environment just set, which
    // leads below a regular file.
    setAppSupportDirForTesting({});
    ASSERT_TRUE(appSupportDir().isEmpty());
    EXPECT_FALSE(ready());
    const auto failure = failureAs<SpeechFailure>(download());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, SpeechFailure::Kind::FileSystem);
    // The download gives up before it asks the host for anything.
    EXPECT_TRUE(modelRequests().isEmpty());
}

// The model file already has its listed 70000 bytes and is not requested. The token list has no
// listed size to judge it by, so it is fetched each time and overwrites the copy on disk.
TEST_F(SttDownloadTest, CompleteFilesAreSkippedTokenListFetchedAgain)
{
    writeComplete(giga);
    server.on("GET", pathOf(giga.repo, "tokens.txt")).reply(Reply::bytes(""));
    std::vector<double> progress;
    ASSERT_FALSE(download(&progress));
    EXPECT_EQ(requestedFiles(), QStringList({ "tokens.txt" }));
    // The only body received is empty, so there are no bytes to report progress on.
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(ready());
    EXPECT_EQ(readFile(fileOf(giga, "tokens.txt")), QByteArray());
}

TEST_F(SttDownloadTest, ProgressIsMonotoneAndReachesOne)
{
    // Spanish selects the model with two large files, so progress has to run on across a file
    // boundary. A count that restarted with each file would fall back after the encoder and fail
    // the check below.
    setLang("es");
    serve(canary);
    std::vector<double> progress;
    ASSERT_FALSE(download(&progress));
    // One report a file at least; how many more depends on how the bytes arrive.
    ASSERT_GE(progress.size(), 3u);
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1], progress[i]) << i;
    EXPECT_GT(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_LE(*std::max_element(progress.begin(), progress.end()), 1.0);
    EXPECT_EQ(readFile(fileOf(canary, "encoder.int8.onnx")), generatedBytes(0, 300000));
    EXPECT_EQ(readFile(fileOf(canary, "decoder.int8.onnx")), generatedBytes(0, 200000));
    EXPECT_FALSE(QFileInfo::exists(fileOf(canary, "encoder.int8.onnx.part")));
}

// The failing file is the second of three in one case and the last of two in the other. Files
// finished before it stay in place, and the error text is in the persona's language.
TEST_F(SttDownloadTest, HttpFailureStopsAtThatFileInThePersonasLanguage)
{
    const struct {
        const char* lang;
        const char* failing;
        const char* text;
    } cases[] = {
        { "en", "decoder.int8.onnx", "The model didn't download: HTTP 404" },
        { "ru", "tokens.txt", "Модель не скачалась: HTTP 404" },
    };
    for (const auto& c : cases) {
        setLang(c.lang);
        const SttModel model = RodaDoz::instance().model();
        serve(model);
        // Scripted after serve, so that the 404 replaces the normal reply for this one file.
        server.on("GET", pathOf(model.repo, c.failing)).reply(Reply::status(404));
        server.clear();
        const auto failure = failureAs<SpeechFailure>(download());
        ASSERT_TRUE(failure) << c.lang;
        EXPECT_EQ(failure->kind, SpeechFailure::Kind::Http) << c.lang;
        EXPECT_EQ(failure->status, 404) << c.lang;
        EXPECT_EQ(failure->text, QString::fromUtf8(c.text)) << c.lang;
        EXPECT_EQ(readFile(fileOf(model, model.files[0].first)), generatedBytes(0, model.files[0].second)) << c.lang;
        EXPECT_FALSE(QFileInfo::exists(fileOf(model, c.failing))) << c.lang;

        // Only what is missing is fetched next time.
        serve(model);
        server.clear();
        ASSERT_FALSE(download()) << c.lang;
        QStringList expected;
        // Starts at 1 because the first file was completed before the failure. For "en" that
        // leaves the decoder and the token list, for "ru" just the token list.
        for (qsizetype i = 1; i < model.files.size(); ++i)
            expected.append(model.files[i].first);
        EXPECT_EQ(requestedFiles(), expected) << c.lang;
        EXPECT_TRUE(ready()) << c.lang;
    }
}

// The response itself ends normally one byte early, so only the comparison with the listed size
// can reveal that something is missing.
TEST_F(SttDownloadTest, ShortBodyIsIncompleteAndFetchedAgainInFull)
{
    serve(giga);
    server.on("GET", pathOf(giga.repo, "model.int8.onnx")).reply(Reply::bytes(generatedBytes(0, 69999)));
    const auto failure = failureAs<SpeechFailure>(download());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, SpeechFailure::Kind::FileSystem);
    EXPECT_EQ(failure->text, QStringLiteral("Модель скачалась не полностью — попробуй ещё раз"));
    EXPECT_FALSE(ready());

    serve(giga);
    server.clear();
    ASSERT_FALSE(download());
    ASSERT_EQ(requestedFiles(), QStringList({ "model.int8.onnx", "tokens.txt" }));
    // No Range header: the second attempt asks for the whole file and does not continue the 69999
    // bytes it had.
    EXPECT_TRUE(modelRequests()[0].header("range").isEmpty());
    EXPECT_EQ(readFile(fileOf(giga, "model.int8.onnx")), generatedBytes(0, 70000));
}

TEST_F(SttDownloadTest, CutTransfersAreIncompleteAndLeaveThePart)
{
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {
        { "reset mid-body", Reply::generated(70000).resetAfter(30000) },
        { "silent mid-body", Reply::generated(70000).stallAfter(30000) },
    };
    // Lets the silent case give up after 300 ms instead of the usual limit. TearDown sets it back.
    ModelHostClient::setSilenceLimitForTesting(300ms);
    for (const auto& c : cases) {
        QDir(appSupportDir() + "/gigaam-v3").removeRecursively();
        serve(giga);
        server.on("GET", pathOf(giga.repo, "model.int8.onnx")).reply(c.reply);
        const auto failure = failureAs<SpeechFailure>(download());
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->kind, SpeechFailure::Kind::FileSystem) << c.name;
        EXPECT_EQ(failure->text, QStringLiteral("Модель скачалась не полностью — попробуй ещё раз")) << c.name;
        const QString part = fileOf(giga, "model.int8.onnx.part");
        EXPECT_TRUE(QFileInfo::exists(part)) << c.name;
        // An upper bound, not an exact size, since the reset may come before all 30000 bytes sent
        // have reached the file.
        EXPECT_LE(QFileInfo(part).size(), 30000) << c.name;
        EXPECT_FALSE(QFileInfo::exists(fileOf(giga, "model.int8.onnx"))) << c.name;

        // Next time the file starts afresh: no Range, the ".part" overwritten from its start.
        writeFile(part, QByteArray(80000, 'z'));
        serve(giga);
        server.clear();
        ASSERT_FALSE(download()) << c.name;
        EXPECT_TRUE(modelRequests()[0].header("range").isEmpty()) << c.name;
        // The planted ".part" was 10000 bytes longer than the model, so leftovers of it, or an
        // append to it, would show up here.
        EXPECT_EQ(readFile(fileOf(giga, "model.int8.onnx")), generatedBytes(0, 70000)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(part)) << c.name;
    }
}

// Runs every kind of failure in both languages and checks the kind along with the exact text. The
// kind must not depend on the language.
TEST_F(SttDownloadTest, FailuresReadInThePersonasLanguage)
{
    // A port given back could go to another test's server before the request comes; this one stays
    // taken and refuses.
    const QByteArray refused = FixtureServer::closedOrigin().toUtf8();
    const struct {
        const char* name;
        const char* lang;
        std::function<void()> arrange;
        SpeechFailure::Kind kind;
        const char* text;
    } cases[] = {
        { "http host", "en",
            [this] { qputenv("DORVO_MODEL_HOST", "http://127.0.0.1:" + QByteArray::number(server.port())); },
            SpeechFailure::Kind::General, "The model host address must start with https — check the settings" },
        { "http host", "ru",
            [this] { qputenv("DORVO_MODEL_HOST", "http://127.0.0.1:" + QByteArray::number(server.port())); },
            SpeechFailure::Kind::General, "Адрес сервера моделей должен начинаться с https — проверь настройки" },
        { "no connection", "en", [&] { qputenv("DORVO_MODEL_HOST", refused); }, SpeechFailure::Kind::General,
            "The model didn't download: no connection to the model host" },
        { "no connection", "ru", [&] { qputenv("DORVO_MODEL_HOST", refused); }, SpeechFailure::Kind::General,
            "Модель не скачалась: нет связи с сервером моделей" },
        { "status", "en", [this] { server.on("GET", pathOf(giga.repo, "model.int8.onnx")).reply(Reply::status(503)); },
            SpeechFailure::Kind::Http, "The model didn't download: HTTP 503" },
        { "status", "ru", [this] { server.on("GET", pathOf(giga.repo, "model.int8.onnx")).reply(Reply::status(503)); },
            SpeechFailure::Kind::Http, "Модель не скачалась: HTTP 503" },
        { "incomplete", "en",
            [this] {
                server.on("GET", pathOf(giga.repo, "model.int8.onnx")).reply(Reply::generated(70000).resetAfter(10));
            },
            SpeechFailure::Kind::FileSystem, "The model didn't download completely — try again" },
        { "incomplete", "ru",
            [this] {
                server.on("GET", pathOf(giga.repo, "model.int8.onnx")).reply(Reply::generated(70000).resetAfter(10));
            },
            SpeechFailure::Kind::FileSystem, "Модель скачалась не полностью — попробуй ещё раз" },
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.name) + " in " + c.lang;
        // Earlier cases point the host elsewhere, so it is set back before each one. The case's
        // own change comes after serve and therefore wins.
        qputenv("DORVO_MODEL_HOST", server.origin().toUtf8());
        setLang(c.lang);
        // The ru catalog entry serves both languages here.
        RodaDoz::instance().setCatalogForTesting({ giga });
        serve(giga);
        c.arrange();
        const auto failure = failureAs<SpeechFailure>(download());
        ASSERT_TRUE(failure) << name;
        EXPECT_EQ(failure->kind, c.kind) << name;
        EXPECT_EQ(failure->text, QString::fromUtf8(c.text)) << name;
    }
}

// Runs without the fixture, which would set the very variables whose absence is tested. The order
// of precedence is environment, then settings, then the built-in address.
TEST(ModelHostAddress, DefaultsToThePublicHubWithNoEnvironmentAndNoSetting)
{
    TempHome home;
    qunsetenv("DORVO_MODEL_HOST");
    qunsetenv("DORVO_MODEL_OWNER");
    ASSERT_FALSE(QSettings().contains("model_host"));
    const QString hub = QStringLiteral("https://huggingface.co/csukuangfj/");
    const struct {
        const char* what;
        QString repo;
        QString file;
    } cases[] = {
        { "dictation model", sttModelFor("ru").repo, QStringLiteral("model.int8.onnx") },
        { "voice", QStringLiteral("vits-piper-") + voiceById("irina").model, voiceById("irina").model + ".onnx" },
        { "wake-phrase model", QStringLiteral("sherpa-onnx-streaming-zipformer-small-ru-vosk-int8-2025-08-16"),
            QStringLiteral("encoder.int8.onnx") },
    };
    // Dictation, voice and wake-phrase models all go through modelFileUrl, so one default host and
    // owner must fit all three.
    for (const auto& c : cases)
        EXPECT_EQ(modelFileUrl(c.repo, c.file).toString(), hub + c.repo + "/resolve/main/" + c.file) << c.what;

    // The environment, then the settings, still override it.
    QSettings().setValue("model_host", "https://mirror.example");
    QSettings().setValue("model_owner", "someone");
    EXPECT_EQ(modelFileUrl("r", "f").toString(), "https://mirror.example/someone/r/resolve/main/f");
    // The settings written above are still there, so this shows that the environment wins over
    // them. The trailing slash of the host must not appear twice in the result.
    qputenv("DORVO_MODEL_HOST", "https://env.example/");
    qputenv("DORVO_MODEL_OWNER", "other");
    EXPECT_EQ(modelFileUrl("r", "f").toString(), "https://env.example/other/r/resolve/main/f");
    // The environment outlives this test, so the made-up host would reach later ones.
    qunsetenv("DORVO_MODEL_HOST");
    qunsetenv("DORVO_MODEL_OWNER");
}

// Covers where a model may come from and how large it may be. Each case changes one thing about a
// download that would otherwise succeed.
TEST_F(SttDownloadTest, OnlyHttpsAndBoundedBodies)
{
    const QString model = pathOf(giga.repo, "model.int8.onnx");
    const QString elsewhere = QStringLiteral("/mirror/model.bin");
    // The fixture server's own port under the http scheme, so that it is the scheme and not an
    // unreachable host that is put to the test.
    const QByteArray httpUrl = ("http://127.0.0.1:" + QString::number(server.port()) + elsewhere).toUtf8();
    // Refused means that the address is rejected before any request, Network that the transfer
    // ends with the "no connection" text, and Incomplete that the body broke its size limit,
    // reported as a FileSystem failure.
    enum Outcome { Ok, Refused, Network, Incomplete };
    const struct {
        const char* name;
        std::function<void()> arrange;
        Outcome outcome;
        int requests; // at the model host, -1: not checked
    } cases[] = {
        { "http host",
            [this] { qputenv("DORVO_MODEL_HOST", ("http://127.0.0.1:" + QByteArray::number(server.port()))); }, Refused,
            0 },
        { "owner that climbs", [] { qputenv("DORVO_MODEL_OWNER", "../api"); }, Refused, 0 },
        { "redirect to https",
            [&] {
                server.on("GET", model).reply(Reply::redirect(server.url(elsewhere).toEncoded()));
                server.on("GET", elsewhere).reply(Reply::generated(70000));
            },
            Ok, -1 },
        { "redirect to http",
            [&] {
                server.on("GET", model).reply(Reply::redirect(httpUrl));
                server.on("GET", elsewhere).reply(Reply::generated(70000));
            },
            Network, -1 },
        { "five redirects",
            [&] {
                // Redirect one leads to /hop/1 and the loop adds four more, for i from 1 to 4, so
                // the file is served at /hop/5 after exactly five. This is the highest number that
                // is still followed.
                server.on("GET", model).reply(Reply::redirect("/hop/1"));
                for (int i = 1; i < 5; ++i)
                    server.on("GET", QStringLiteral("/hop/%1").arg(i))
                        .reply(Reply::redirect(QByteArray("/hop/") + QByteArray::number(i + 1)));
                server.on("GET", "/hop/5").reply(Reply::generated(70000));
            },
            Ok, -1 },
        { "six redirects",
            [&] {
                // The same chain with one hop more: the loop runs to 5 and the file sits at
                // /hop/6, behind a sixth redirect that is not followed.
                server.on("GET", model).reply(Reply::redirect("/hop/1"));
                for (int i = 1; i < 6; ++i)
                    server.on("GET", QStringLiteral("/hop/%1").arg(i))
                        .reply(Reply::redirect(QByteArray("/hop/") + QByteArray::number(i + 1)));
                server.on("GET", "/hop/6").reply(Reply::generated(70000));
            },
            Network, -1 },
        { "body longer than listed", [&] { server.on("GET", model).reply(Reply::generated(70001)); }, Incomplete, -1 },
        { "body far longer than listed", [&] { server.on("GET", model).reply(Reply::generated(50'000'000)); },
            Incomplete, -1 },
        { "token list past 16 MiB",
            [&] {
                // With no listed size to compare against, the token list is held to a fixed limit,
                // and this reply exceeds it by a single byte.
                server.on("GET", pathOf(giga.repo, "tokens.txt"))
                    .reply(Reply::generated(ModelHostClient::kUnlistedLimit + 1));
            },
            Incomplete, -1 },
    };
    for (const auto& c : cases) {
        QDir(appSupportDir() + "/gigaam-v3").removeRecursively();
        // Host and owner are set afresh, since the refused cases leave values behind that would
        // make every later case fail too.
        qputenv("DORVO_MODEL_HOST", server.origin().toUtf8());
        qputenv("DORVO_MODEL_OWNER", kOwner.toUtf8());
        serve(giga);
        c.arrange();
        // Comes after the replies are scripted and right before the download, so the count checked
        // below belongs to this case alone.
        server.clear();
        const auto e = download();
        switch (c.outcome) {
        case Ok:
            EXPECT_FALSE(e) << c.name;
            EXPECT_EQ(readFile(fileOf(giga, "model.int8.onnx")), generatedBytes(0, 70000)) << c.name;
            break;
        case Refused:
            ASSERT_TRUE(failureAs<SpeechFailure>(e)) << c.name;
            EXPECT_EQ(failureAs<SpeechFailure>(e)->text, t()->sttHostInvalid()) << c.name;
            break;
        case Network:
            ASSERT_TRUE(failureAs<SpeechFailure>(e)) << c.name;
            EXPECT_EQ(failureAs<SpeechFailure>(e)->text, t()->sttDownloadNoConnection()) << c.name;
            break;
        case Incomplete:
            ASSERT_TRUE(failureAs<SpeechFailure>(e)) << c.name;
            EXPECT_EQ(failureAs<SpeechFailure>(e)->kind, SpeechFailure::Kind::FileSystem) << c.name;
            break;
        }
        // Counts all requests at the server, not just those below the owner's path, so 0 means
        // that nothing at all was sent.
        if (c.requests >= 0)
            EXPECT_EQ(server.requests().size(), c.requests) << c.name;
        if (c.outcome != Ok) {
            EXPECT_FALSE(ready()) << c.name;
            const SttModel m = giga;
            // The file to look for follows from the case name: one that starts with "token" broke
            // on tokens.txt, after the model file had arrived whole. All the others broke on the
            // model file.
            const QString failing
                = c.outcome == Incomplete && QString(c.name).startsWith("token") ? "tokens.txt" : "model.int8.onnx";
            EXPECT_FALSE(QFileInfo::exists(fileOf(m, failing))) << c.name;
            // An overlong body leaves no ".part" behind, unlike a transfer that was cut off, where
            // the ".part" stays.
            if (c.outcome == Incomplete)
                EXPECT_FALSE(QFileInfo::exists(fileOf(m, failing + ".part"))) << c.name;
        }
        // Failing is not enough here: the plain http address must not have been contacted in the
        // first place.
        if (QString(c.name) == "redirect to http")
            EXPECT_TRUE(server.requests(elsewhere).isEmpty()) << c.name;
    }
}

TEST_F(SttDownloadTest, ModelHostNeverSeesTheBearerToken)
{
    serve(giga);
    // Without a signed-in session there would be no token to leak, and the check below would prove
    // nothing.
    ASSERT_TRUE(SovelSession::instance().token());
    ASSERT_FALSE(download());
    const QList<Request> requests = modelRequests();
    // One request for the model file and one for the token list. The exact count also keeps the
    // loop from passing on an empty list.
    ASSERT_EQ(requests.size(), 2);
    for (const Request& r : requests)
        EXPECT_FALSE(r.headers.contains("authorization")) << r.path.toStdString();
}

} // namespace

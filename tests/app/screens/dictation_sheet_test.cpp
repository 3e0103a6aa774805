// The dictation engine sheet: its labels by language and first use, the choice it answers, and the
// model download inside it against the fixture server playing the model host.
#include "base/app_paths.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/caps.h"
#include "screens/dictation_sheet.h"
#include "stt.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include "support/signed_in.h"

#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

using namespace testsupport;

namespace {

// Goes into both DORVO_MODEL_OWNER and pathOf. The two must agree, or the downloads would ask for
// paths the server has no reply for.
const QString kOwner = QStringLiteral("owner");

// A catalog with tiny files, so that a download ends at once. The declared 100 bytes match the
// generated reply, while tokens.txt is declared as 0 and served with 8 bytes, which does not fail
// the download.
QList<SttModel> smallCatalog()
{
    return {
        { "giga", "gigaam-v3", "giga-repo", { { "model.int8.onnx", 100 }, { "tokens.txt", 0 } }, { "ru" } },
        { "canary", "canary-180m", "canary-repo", { { "encoder.int8.onnx", 100 }, { "tokens.txt", 0 } },
            { "en", "es", "de" } },
        { "whisper", "whisper-small", "whisper-repo", { { "small-encoder.int8.onnx", 100 }, { "small-tokens.txt", 0 } },
            { "uk" } },
    };
}

// The path under which the model host is asked for a file: tokens.txt gives
// /owner/giga-repo/resolve/main/tokens.txt. It covers the "ru" model alone, the language SetUp
// chooses.
QString pathOf(const QString& file)
{
    return QStringLiteral("/%1/giga-repo/resolve/main/%2").arg(kOwner, file);
}

// Opens the real sheet over a plain window and keeps its answer in fields the tests can poll.
// Language, system recogniser, model host and catalog are process-wide, so TearDown puts each of
// them back.
class DictationSheetTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        // Sends model downloads to the fixture server, where the handlers of the test decide
        // whether they succeed, stall or fail.
        qputenv("DORVO_MODEL_HOST", server.origin().toUtf8());
        qputenv("DORVO_MODEL_OWNER", kOwner.toUtf8());
        // The sheet as a host with a system recogniser shows it; the host without one has its own test.
        Caps::setSystemDictationForTesting(true);
        setLang("ru");
        window.resize(800, 700);
        window.show();
    }

    void TearDown() override
    {
        // While a sheet is open, `runner` is suspended inside showDictationSheet and will write to
        // this fixture. Finishing the sheet lets it resume while those fields still exist.
        if (AppSheet* open = sheet())
            open->finish();
        QCoreApplication::processEvents();
        RodaDoz::instance().setCatalogForTesting({});
        Caps::setSystemDictationForTesting(std::nullopt);
        qunsetenv("DORVO_MODEL_HOST");
        qunsetenv("DORVO_MODEL_OWNER");
        Persona::instance().resetForTesting();
        SignedInTest::TearDown();
    }

    static void setLang(const QString& lang)
    {
        // The persona's language decides both the interface texts and which on-device model the
        // sheet offers.
        Persona::instance()._publish(QJsonObject { { "persona", QJsonObject { { "lang", lang } } } });
    }

    // Opens the sheet; its answer lands in `answer` once it closes.
    void open(std::optional<QString> current, bool ready, bool firstUse)
    {
        // The sheet before has finished closing.
        ASSERT_TRUE(waitUntil([this] { return window.findChild<AppSheet*>() == nullptr; }));
        // Cleared before the new sheet starts. Otherwise a wait on `answered` could be met by the
        // sheet before.
        answered = false;
        answer.reset();
        // Everything the coroutine needs comes as a parameter, because parameters are copied into
        // its frame. Captures would live in the temporary lambda, which is gone by the time the
        // coroutine resumes.
        runner = [](DictationSheetTest* test, QWidget* context, std::optional<QString> current, bool ready,
                     bool firstUse) -> QCoro::Task<void> {
            const std::optional<QString> choice = co_await showDictationSheet(context, current, ready, firstUse);
            // The answer is stored before the flag, so whoever sees `answered` also sees the final
            // choice.
            test->answer = choice;
            test->answered = true;
        }(this, &window, std::move(current), ready, firstUse);
        ASSERT_TRUE(waitUntil([this] { return state() != nullptr; }));
    }

    AppSheet* sheet() const { return window.findChild<AppSheet*>(QStringLiteral("dictationSheet")); }
    // Looked up on each call, so a closed sheet gives null rather than a stale pointer.
    _DictationSheetState* state() const { return window.findChild<_DictationSheetState*>(); }
    // button() and text() go through state() unchecked: call them only while a sheet is open.
    QPushButton* button() const { return state()->confirmButton(); }
    StyledText* text(const char* name) const { return state()->findChild<StyledText*>(QString::fromLatin1(name)); }

    // Registers replies for the "ru" model. With 200 both files arrive; any other status fails the
    // model file, which comes to the sheet as an error.
    void serve(int status = 200)
    {
        if (status == 200) {
            server.on("GET", pathOf("model.int8.onnx")).reply(Reply::generated(100));
            server.on("GET", pathOf("tokens.txt")).reply(Reply::bytes("<blk> 0\n"));
        } else {
            server.on("GET", pathOf("model.int8.onnx")).reply(Reply::status(status));
        }
    }

    int modelRequests() const { return int(server.requests(pathOf("model.int8.onnx")).size()); }

    QWidget window;
    // Starts as a coroutine that has already returned, so the field holds a finished task before
    // the first open().
    QCoro::Task<void> runner = []() -> QCoro::Task<void> { co_return; }();
    bool answered = false;
    std::optional<QString> answer;
};

TEST_F(DictationSheetTest, DownloadButtonNamesTheModelSizeOfTheLanguage)
{
    // Five languages share three models, and no test catalog is set here, so the sizes are those
    // of the built-in one. A changed model needs its new size in this table.
    const std::pair<const char*, int> cases[]
        = { { "ru", 225 }, { "en", 207 }, { "es", 207 }, { "de", 207 }, { "uk", 375 } };
    for (const auto& [lang, size] : cases) {
        setLang(lang);
        open(QStringLiteral("google"), false, true);
        EXPECT_TRUE(state()->systemOption()->isChecked()) << lang;
        // The sheet opened with the system engine marked. One tap must move the mark, not add a
        // second one.
        state()->deviceOption()->click();
        EXPECT_TRUE(state()->deviceOption()->isChecked()) << lang;
        EXPECT_FALSE(state()->systemOption()->isChecked()) << lang;
        EXPECT_EQ(button()->text(), t()->dictationDownload(size)) << lang;
        sheet()->finish();
        ASSERT_TRUE(waitUntil([this] { return answered; }));
        // Closing without the button counts as no choice, even though the on-device option was
        // marked.
        EXPECT_FALSE(answer) << lang;
    }
    // The loop ended on "uk", so t() still speaks Ukrainian here.
    EXPECT_EQ(t()->dictationDownload(375), "Завантажити модель (375 МБ)");
}

TEST_F(DictationSheetTest, ReadyModelConfirmsAtOnceAndFirstUseChangesTheTexts)
{
    setLang("en");
    open(QStringLiteral("giga"), true, false);
    EXPECT_EQ(button()->text(), "Save");
    EXPECT_EQ(sheet()->findChild<SheetHeader*>()->subtitleText(), nullptr) << "no subtitle without first use";
    // The id "giga" stands for the on-device engine whichever model it uses: with "en" the title
    // names Canary, yet the answer below is still "giga".
    EXPECT_EQ(state()->findChild<StyledText*>("deviceTitle")->text(), "Canary (recommended)");
    button()->click();
    ASSERT_TRUE(waitUntil([this] { return answered; }));
    EXPECT_EQ(answer, QStringLiteral("giga"));
    // A model that is ready is saved without asking the host for anything.
    EXPECT_EQ(modelRequests(), 0);

    open(std::nullopt, false, true);
    EXPECT_EQ(sheet()->findChild<SheetHeader*>()->subtitleText()->text(), "You can change it in settings.");
    EXPECT_TRUE(state()->systemOption()->isChecked()) << "no engine yet: the system one is marked";
    EXPECT_EQ(button()->text(), "Start dictating");
    button()->click();
    ASSERT_TRUE(waitUntil([this] { return answered; }));
    EXPECT_EQ(answer, QStringLiteral("google"));
}

TEST_F(DictationSheetTest, DownloadRunsInsideTheSheet)
{
    RodaDoz::instance().setCatalogForTesting(smallCatalog());
    // The transfer stops after 42 of 100 bytes and stays there, which gives a steady state to
    // check: 42 in the text and 0.42 on the bar.
    server.on("GET", pathOf("model.int8.onnx")).reply(Reply::generated(100).stallAfter(42));
    open(QStringLiteral("google"), false, true);
    state()->deviceOption()->click();
    // The test catalog declares 100 bytes, which come out as 0 megabytes on the button.
    EXPECT_EQ(button()->text(), t()->dictationDownload(0));
    button()->click();
    ASSERT_TRUE(waitUntil([this] { return text("dictationDownloading")->text() == t()->dictationDownloading(42); }));
    EXPECT_TRUE(text("dictationDownloading")->isVisible());
    EXPECT_NEAR(state()->findChild<Bar*>("dictationProgress")->fillFraction(), 0.42, 1e-9);
    EXPECT_FALSE(button()->isEnabled());
    state()->systemOption()->click();
    // The tap lands on the system option, but the choice must not change under a running download.
    EXPECT_TRUE(state()->useGiga()) << "options are inert while downloading";
    EXPECT_FALSE(state()->systemOption()->isTappable());

    // The stalled transfer is dropped by closing the sheet; the next one succeeds.
    sheet()->finish();
    ASSERT_TRUE(waitUntil([this] { return answered; }));
    EXPECT_FALSE(answer);
}

TEST_F(DictationSheetTest, SuccessKeepsTheSheetOpenAndFailureShowsItsText)
{
    RodaDoz::instance().setCatalogForTesting(smallCatalog());
    serve(404);
    open(QStringLiteral("google"), false, false);
    state()->deviceOption()->click();
    button()->click();
    // The status travels from the server to the text: 404 is what the message must name.
    ASSERT_TRUE(waitUntil([this] { return state()->error().has_value(); }));
    EXPECT_EQ(*state()->error(), t()->sttDownloadFailed(404));
    EXPECT_TRUE(text("dictationError")->isVisible());
    EXPECT_EQ(text("dictationError")->color(), tokens(text("dictationError")).hue(Hue::rose));
    EXPECT_FALSE(text("dictationDownloading")->isVisible());
    EXPECT_TRUE(button()->isEnabled());

    // Tapping the option that is already marked is enough to clear the failure. The button can
    // then start a new attempt.
    state()->deviceOption()->click();
    EXPECT_FALSE(state()->error()) << "a tap on an option clears the failure";
    EXPECT_FALSE(text("dictationError")->isVisible());

    // Drops the 404 reply and the requests recorded so far, which is why the count below is 1 and
    // not 2.
    server.clear();
    serve();
    button()->click();
    ASSERT_TRUE(waitUntil([this] { return state()->ready(); }));
    EXPECT_EQ(modelRequests(), 1) << "the button started the download anew";
    EXPECT_FALSE(answered) << "the sheet stays open";
    EXPECT_EQ(button()->text(), "Сохранить");
    // Asks the engine itself as well, since the sheet's own flag does not show that the files are
    // in place.
    EXPECT_TRUE(await(RodaDoz::instance().isReady()));
    button()->click();
    ASSERT_TRUE(waitUntil([this] { return answered; }));
    EXPECT_EQ(answer, QStringLiteral("giga"));
}

TEST_F(DictationSheetTest, ADismissedSheetLetsItsDownloadFinishUnseen)
{
    RodaDoz::instance().setCatalogForTesting(smallCatalog());
    // The server keeps this request open until release(), so the sheet can be closed at a known
    // point of the download.
    server.on("GET", pathOf("model.int8.onnx")).reply(Reply::hold());
    server.on("GET", pathOf("tokens.txt")).reply(Reply::bytes("<blk> 0\n"));
    open(QStringLiteral("google"), false, true);
    state()->deviceOption()->click();
    button()->click();
    // Escape must come after the request has reached the server, or the test would close a sheet
    // whose download had not begun.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    QTest::keyClick(sheet(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return answered; }));
    EXPECT_FALSE(answer);
    // The sheet's state is gone before the reply is released, so the download has to finish with
    // nobody watching.
    ASSERT_TRUE(waitUntil([this] { return state() == nullptr; }));
    server.release(Reply::generated(100));
    ASSERT_TRUE(waitUntil([] { return await(RodaDoz::instance().isReady()); }, 10000)) << "the download went on";
    EXPECT_EQ(window.findChild<AppSheet*>(), nullptr);
}

TEST_F(DictationSheetTest, WithoutASystemRecogniserOnlyTheOnDeviceModelIsOfferedAndChosen)
{
    // Overrides the value from SetUp, and has to come before open() for the sheet to be built
    // without the system engine.
    Caps::setSystemDictationForTesting(false);
    setLang("en");
    // A missing model decides the button before first use does: the first row is a first use and
    // still says "Download model". Once the model is ready, first use chooses between "Start
    // dictating" and "Save". A stored "google" does not bring the system engine back.
    const struct {
        std::optional<QString> current;
        bool ready;
        bool firstUse;
        const char* button;
    } cases[] = {
        { std::nullopt, false, true, "Download model (207 MB)" },
        { QStringLiteral("google"), false, false, "Download model (207 MB)" },
        { std::nullopt, true, true, "Start dictating" },
        { QStringLiteral("google"), true, false, "Save" },
    };
    for (const auto& c : cases) {
        const std::string name = c.current.value_or("none").toStdString() + (c.ready ? " ready" : " missing");
        open(c.current, c.ready, c.firstUse);
        EXPECT_FALSE(state()->systemOption()->isVisibleTo(state())) << name;
        EXPECT_TRUE(state()->deviceOption()->isChecked()) << name;
        EXPECT_TRUE(state()->useGiga()) << name;
        EXPECT_EQ(button()->text(), c.button) << name;
        // Calls the state directly, because the hidden option cannot be tapped. The rule has to
        // hold there too, not just in what is shown.
        state()->select(false);
        EXPECT_TRUE(state()->useGiga()) << name << ": the system engine cannot be chosen";
        if (c.ready) {
            button()->click();
            ASSERT_TRUE(waitUntil([this] { return answered; })) << name;
            EXPECT_EQ(answer, QStringLiteral("giga")) << name;
        } else {
            // Closed without pressing the button, so no download starts and the request count
            // after the loop stays 0.
            sheet()->finish();
            ASSERT_TRUE(waitUntil([this] { return answered; })) << name;
        }
    }
    EXPECT_EQ(modelRequests(), 0);
}

TEST_F(DictationSheetTest, AReopenedSheetFollowsTheDownloadUnderWay)
{
    RodaDoz::instance().setCatalogForTesting(smallCatalog());
    server.on("GET", pathOf("model.int8.onnx")).reply(Reply::hold());
    server.on("GET", pathOf("tokens.txt")).reply(Reply::bytes("<blk> 0\n"));
    // With "giga" as the current engine the on-device option is marked from the start, so the
    // button downloads without a tap on the option.
    open(QStringLiteral("giga"), false, true);
    button()->click();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    QTest::keyClick(sheet(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return answered; }));

    // A new sheet shows the download that runs and starts none of its own.
    open(QStringLiteral("giga"), false, true);
    // Nothing was pressed in this sheet: the progress comes from the download the closed one left
    // running.
    EXPECT_TRUE(state()->progress().has_value());
    EXPECT_TRUE(text("dictationDownloading")->isVisible());
    EXPECT_FALSE(button()->isEnabled());
    button()->click();
    // 0.0 means a download that has received nothing yet. No download at all is an empty optional,
    // as the last check of this test shows.
    EXPECT_EQ(RodaDoz::instance().downloadProgress(), 0.0);
    // Even a second download asked for directly joins the first.
    std::vector<double> seen;
    // The callback holds `seen` by reference, so the vector must live until failureOf() below has
    // seen this task through.
    auto joined = RodaDoz::instance().download([&seen](double p) { seen.push_back(p); });
    ASSERT_TRUE(server.release(Reply::generated(100)));
    ASSERT_TRUE(waitUntil([this] { return state()->ready(); }, 10000));
    EXPECT_FALSE(failureOf(std::move(joined)));
    // Two sheets and one direct call together made a single request.
    EXPECT_EQ(modelRequests(), 1);
    EXPECT_FALSE(seen.empty());
    EXPECT_FALSE(state()->error()) << "no second transfer fought over the \".part\" file";
    EXPECT_FALSE(state()->progress());
    EXPECT_EQ(button()->text(), t()->dictationStart());
    EXPECT_TRUE(await(RodaDoz::instance().isReady()));
    EXPECT_FALSE(RodaDoz::instance().downloadProgress());
}

} // namespace

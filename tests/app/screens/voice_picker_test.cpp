// The voice picker over a scripted host and a scripted set of voice files: the move to the persona's
// language, choosing, one download per voice, the rows' ends and a failed write of the choice.
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/host_channel.h"
#include "prefs.h"
#include "screens/voice_picker.h"
#include "speech_assets.h"
#include "ui/controls.h"
#include "ui/styled_text.h"

#include "app/fake_host.h"
#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <qcoro/qcorotimer.h>

#include <cmath>

using namespace testsupport;

namespace {

// Voice files whose state and downloads the test drives by hand.
class ScriptedVoices : public Voices {
public:
    // Ids that ready() reports as present. A test may fill it up front; a successful fetch() adds
    // to it.
    QSet<QString> onDisk;
    // Every fetch in order, repeats included, so a size of 2 proves a retry and a size of 1 proves
    // that a second tap was ignored.
    QStringList started;
    // The callback of the latest fetch for each id. Calling it stands for a tick of the download.
    QHash<QString, std::function<void(double)>> progress;
    // Setting the flag only ends the wait in fetch(); failWith then decides how it ends. A second
    // fetch of the same voice puts in a new flag, so each attempt has to be ended on its own.
    QHash<QString, std::shared_ptr<bool>> finish; // true: succeed
    // Read after the wait, so it can be set while a download is already running. It applies to
    // every later fetch until it is reset.
    std::optional<QString> failWith;

    QCoro::Task<bool> ready(Voice voice) override { co_return onDisk.contains(voice.id); }
    // The parameters are taken by value because the coroutine outlives the call: references could
    // dangle after the first co_await.
    QCoro::Task<void> fetch(Voice voice, std::function<void(double)> onProgress) override
    {
        started << voice.id;
        progress[voice.id] = onProgress;
        // Shared between the map and the waiting coroutine, so the wait stays valid when a retry
        // replaces the map's entry.
        auto done = std::make_shared<bool>(false);
        finish[voice.id] = done;
        // Waits until the test ends the download.
        while (!*done)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (failWith)
            throw SpeechAssetError(*failWith);
        onDisk.insert(voice.id);
    }
};

// The tests drive three sides of a picker: the host that knows the current voice, the server that
// stores the choice, and the voice files. Preferences, persona, messenger and voices are shared by
// the whole process, hence the resets on both ends of a test.
class VoicePickerTest : public HomeTestBase {
protected:
    // Everything a picker asks for has to be in place before one is mounted, since it starts
    // reading the current voice on its own.
    void SetUp() override
    {
        HomeTestBase::SetUp();
        AppPrefs::instance().resetForTesting();
        Persona::instance().resetForTesting();
        HostChannel::setMessenger(vault.app);
        Voices::install(voices);
        // The default for each test: the host names irina as the current voice. Tests that need
        // another answer, or none yet, replace this before they mount.
        host.answer(kAlarm, "voice", QStringLiteral("irina"));
        // Accepts any choice and sends it back as the stored settings.
        server.on("POST", "/api/settings").handle([](const Request& request) {
            return Reply::json(QJsonObject { { "current", request.json() } });
        });
    }
    // The window goes first, so that pickers are destroyed while the voices and the messenger they
    // use are still installed.
    void TearDown() override
    {
        window.reset();
        settle();
        Voices::install(nullptr);
        HostChannel::setMessenger(nullptr);
        AppPrefs::instance().resetForTesting();
        Persona::instance().resetForTesting();
        HomeTestBase::TearDown();
    }

    // Publishes the persona as if it had been loaded. Its language decides which voices the picker
    // offers.
    void persona(const QString& lang, const QString& gender)
    {
        Persona::instance()._publish(
            QJsonObject { { "persona", QJsonObject { { "lang", lang }, { "gender", gender } } },
                { "user", QJsonObject { { "gender", "m" } } } });
        // Set after publishing, so the expected texts stay English for a "ru" persona as well.
        setTextLanguage("en");
    }

    // The bodies of all writes since the test began, from every picker it mounted. Other methods
    // on the same path are skipped.
    QList<QJsonObject> voiceWrites() const
    {
        QList<QJsonObject> writes;
        for (const Request& r : server.requests("/api/settings"))
            if (r.method == "POST")
                writes << r.json();
        return writes;
    }

    // The newest row: a redrawn list leaves its old rows behind until they are deleted.
    static RadioRow* rowOf(VoicePicker* picker, const QString& id)
    {
        const QList<RadioRow*> rows = picker->findChildren<RadioRow*>("voice-" + id);
        return rows.isEmpty() ? nullptr : rows.last();
    }

    // Tells three cases apart: no such row, a row with nothing at its end (empty text), and the
    // text shown there.
    static QString endOf(VoicePicker* picker, const QString& id)
    {
        auto* row = rowOf(picker, id);
        if (!row)
            return "<no row>";
        auto* end = row->findChild<StyledText*>("trailing");
        return end ? end->text() : QString();
    }

    // Has to stay above host, whose initialiser uses it: members are initialised in the order they
    // are declared.
    const QString kAlarm = QStringLiteral("brisko/alarm");
    // Kept here as well as installed in Voices, so the test can still steer downloads after the
    // picker is gone.
    std::shared_ptr<ScriptedVoices> voices = std::make_shared<ScriptedVoices>();
    FakeHost host { vault.host, { kAlarm } };
};

TEST_F(VoicePickerTest, MovesToTheLanguageOfThePersona)
{
    // The host still answers irina, which is not among the voices for English, so the picker has
    // to move.
    persona("en", "m");
    QStringList changes;
    auto* picker = mount(new VoicePicker([&](const QString& id) { changes << id; }));
    ASSERT_TRUE(waitUntil([&] { return picker->currentId().has_value(); }));
    EXPECT_EQ(*picker->currentId(), "ryan");
    EXPECT_EQ(changes, QStringList { "ryan" });
    // The move counts as a choice: it is written to the server once and reported through the
    // callback.
    EXPECT_EQ(voiceWrites(), QList<QJsonObject>({ QJsonObject { { "voice", "ryan" } } }));
    ASSERT_TRUE(waitUntil([&] { return voices->started == QStringList { "ryan" }; }));
    // Only the persona's language is listed.
    settle();
    QStringList rows;
    // Rows left over from an earlier drawing are still children, so only the visible ones count.
    for (auto* row : picker->findChildren<RadioRow*>())
        if (row->isVisibleTo(picker))
            rows << row->objectName();
    EXPECT_EQ(rows, QStringList({ "voice-lessac", "voice-ryan" }));
    EXPECT_TRUE(rowOf(picker, "ryan")->isSelected());
    *voices->finish["ryan"] = true;
    ASSERT_TRUE(waitUntil([&] { return picker->isReady("ryan"); }));

    // A voice of the persona's language stays, and nothing is written.
    host.answer(kAlarm, "voice", QStringLiteral("lessac"));
    // Already on disk, so the second picker has nothing to download either.
    voices->onDisk.insert("lessac");
    auto* kept = mount(new VoicePicker);
    ASSERT_TRUE(waitUntil([&] { return kept->currentId().has_value(); }));
    EXPECT_EQ(*kept->currentId(), "lessac");
    // Still the one write of the first picker.
    EXPECT_EQ(voiceWrites().size(), 1);
}

TEST_F(VoicePickerTest, PickingWritesAndDownloadsOnce)
{
    persona("ru", "f");
    // The current voice fits the persona and is on disk, so opening the page neither writes nor
    // downloads.
    voices->onDisk = { "irina" };
    auto* picker = mount(new VoicePicker);
    ASSERT_TRUE(waitUntil([&] { return picker->currentId().has_value(); }));
    EXPECT_TRUE(voiceWrites().isEmpty());

    // The current voice chosen again is written again.
    QTest::mouseClick(rowOf(picker, "irina"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return voiceWrites().size() == 1; }));
    EXPECT_TRUE(voices->started.isEmpty());

    QTest::mouseClick(rowOf(picker, "denis"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return voices->started == QStringList { "denis" }; }));
    EXPECT_EQ(voiceWrites().last(), QJsonObject({ { "voice", "denis" } }));
    voices->progress["denis"](0.37);
    EXPECT_EQ(endOf(picker, "denis"), "37%");
    // A tap while it downloads starts nothing new.
    await(picker->pick(voiceById("denis")));
    // Three writes are irina, denis by the tap and denis by pick(). Choosing again always writes;
    // only the download is held to one at a time.
    EXPECT_EQ(voiceWrites().size(), 3);
    settle();
    EXPECT_EQ(voices->started, QStringList { "denis" });

    // Ends of the rows: ready shows nothing, missing the rounded megabytes.
    EXPECT_EQ(endOf(picker, "irina"), "");
    // ruslan was never fetched, so its row offers the download size.
    EXPECT_EQ(endOf(picker, "ruslan"), t()->settingsMb(63));
    // The name is the voice's own and stays in Russian under English texts.
    EXPECT_EQ(rowOf(picker, "ruslan")->findChild<StyledText*>()->text(), "Руслан");

    // A failed download: its text in rose, the size again, and a tap retries.
    voices->failWith = "The voice didn't download: HTTP 503";
    *voices->finish["denis"] = true;
    ASSERT_TRUE(waitUntil([&] { return picker->error().has_value(); }));
    settle();
    // A redraw can leave an older error label among the children; the last one is the current.
    const QList<StyledText*> errors = picker->findChildren<StyledText*>("voiceError");
    StyledText* error = errors.isEmpty() ? nullptr : errors.last();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "The voice didn't download: HTTP 503");
    EXPECT_EQ(error->color(), tokens(error).rose);
    EXPECT_EQ(endOf(picker, "denis"), t()->settingsMb(63));
    // Cleared before the tap, so the retry can succeed.
    voices->failWith.reset();
    QTest::mouseClick(rowOf(picker, "denis"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return voices->started.size() == 2; }));
    EXPECT_FALSE(picker->error().has_value()) << "a new download clears the old error";
    *voices->finish["denis"] = true;
    ASSERT_TRUE(waitUntil([&] { return picker->isReady("denis"); }));
}

TEST_F(VoicePickerTest, ADownloadTheUserDidNotAskForFailsSilently)
{
    // Opening the page fetches the missing current voice; when that fails, nothing is shown.
    persona("ru", "f");
    voices->failWith = "The voice didn't download: HTTP 404";
    auto* picker = mount(new VoicePicker);
    // No row was tapped: this download comes from opening the page alone.
    ASSERT_TRUE(waitUntil([&] { return voices->started == QStringList { "irina" }; }));
    *voices->finish["irina"] = true;
    // The progress entry goes away when the attempt ends. It is the only sign to wait for, because
    // this failure sets no error.
    ASSERT_TRUE(waitUntil([&] { return !picker->progress("irina").has_value(); }));
    settle();
    EXPECT_FALSE(picker->error().has_value());
    // The label may exist but stay hidden, so the check is on visibility and not on absence.
    for (auto* error : picker->findChildren<StyledText*>("voiceError"))
        EXPECT_FALSE(error->isVisibleTo(picker));
    EXPECT_FALSE(picker->isReady("irina"));

    // The user's own tap on it shows the failure.
    QTest::mouseClick(rowOf(picker, "irina"), Qt::LeftButton);
    // failWith is still set, so the second attempt fails in the same way. The only difference is
    // that the user asked for it.
    ASSERT_TRUE(waitUntil([&] { return voices->started.size() == 2; }));
    *voices->finish["irina"] = true;
    ASSERT_TRUE(waitUntil([&] { return picker->error().has_value(); }));
    EXPECT_EQ(*picker->error(), "The voice didn't download: HTTP 404");
}

TEST_F(VoicePickerTest, AFailedWriteTellsTheHost)
{
    persona("ru", "f");
    // Both voices are on disk, which keeps downloads out of this test.
    voices->onDisk = { "irina", "dmitri" };
    // Replaces the accepting handler from SetUp.
    server.on("POST", "/api/settings").reply(Reply::json(QJsonObject { { "error", "down" } }, 500));
    auto* picker = mount(new VoicePicker);
    ASSERT_TRUE(waitUntil([&] { return picker->currentId().has_value(); }));
    QTest::mouseClick(rowOf(picker, "dmitri"), Qt::LeftButton);
    // When the server refuses the choice, the picker hands it to the host itself, so the host
    // learns of the new voice even without a stored setting.
    ASSERT_TRUE(waitUntil([&] { return !host.callsTo(kAlarm, "setVoice").isEmpty(); }));
    EXPECT_EQ(host.callsTo(kAlarm, "setVoice").last().arguments.toMap().value("id").toString(), "dmitri");
    settle();
    for (auto* error : picker->findChildren<StyledText*>("voiceError"))
        EXPECT_FALSE(error->isVisibleTo(picker));
    // The failed write stays quiet: no error line and no toast.
    EXPECT_EQ(toastText(), "");
}

TEST_F(VoicePickerTest, SaysItIsLoadingAndKeepsItsRowsThroughADownload)
{
    persona("ru", "f");
    // Keeps the question for the current voice open, so the picker has no id yet and must show
    // that it is loading.
    host.hold(kAlarm, "voice");
    auto* picker = mount(new VoicePicker);
    ASSERT_TRUE(waitUntil([&] { return host.held.size() == 1; }));
    auto* busy = picker->findChild<QWidget*>("voiceLoading");
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->isVisibleTo(picker));
    QStringList said;
    for (auto* text : busy->findChildren<StyledText*>())
        said << text->text();
    EXPECT_EQ(said, QStringList { t()->voiceLoading() });

    host.held.takeFirst()->success(QStringLiteral("irina"));
    ASSERT_TRUE(waitUntil([&] { return picker->currentId().has_value(); }));
    // The same widget is hidden once the answer is in, so the pointer taken earlier is still good.
    EXPECT_FALSE(busy->isVisibleTo(picker));

    // The missing current voice downloads: each tick updates the rows in place, none leaves the screen.
    ASSERT_TRUE(waitUntil([&] { return voices->started == QStringList { "irina" }; }));
    // A QPointer turns null when its row is deleted. A list that was rebuilt on a tick would
    // therefore fail the check below, even if the new rows looked the same.
    QList<QPointer<RadioRow>> rows;
    for (auto* row : picker->findChildren<RadioRow*>())
        rows << row;
    // One row for each voice offered, so no leftovers from an earlier drawing are being watched.
    ASSERT_EQ(rows.size(), picker->list().size());
    // At 1.0 the row still reads "100%": the end is cleared by the fetch returning, not by the
    // last tick.
    for (const double fraction : { 0.1, 0.55, 1.0 }) {
        voices->progress["irina"](fraction);
        QCoreApplication::processEvents();
        for (const QPointer<RadioRow>& row : rows)
            EXPECT_TRUE(row && row->isVisibleTo(picker)) << fraction;
        EXPECT_EQ(endOf(picker, "irina"), QString::number(std::lround(fraction * 100)) + "%");
    }
    *voices->finish["irina"] = true;
    ASSERT_TRUE(waitUntil([&] { return picker->isReady("irina"); }));
    EXPECT_EQ(endOf(picker, "irina"), "");
    for (const QPointer<RadioRow>& row : rows)
        EXPECT_TRUE(row && row->isVisibleTo(picker));
}

TEST_F(VoicePickerTest, VoiceNotes)
{
    setTextLanguage("en");
    // Only gender and style matter to the note. Any gender other than "f" reads as male here, and
    // a missing or unknown style adds nothing after it.
    Voice voice;
    struct Case {
        const char* gender;
        std::optional<QString> style;
        const char* note;
    } cases[] = { { "f", "calm", "female, calm" }, { "x", "lively", "male, livelier" }, { "m", std::nullopt, "male" },
        { "f", "odd", "female" } };
    for (const Case& c : cases) {
        voice.gender = c.gender;
        voice.style = c.style;
        EXPECT_EQ(voiceNote(voice), c.note) << c.gender;
    }
}

TEST_F(VoicePickerTest, ClosedWhileItDownloads)
{
    persona("ru", "f");
    mount(new VoicePicker);
    ASSERT_TRUE(waitUntil([&] { return voices->started == QStringList { "irina" }; }));
    // Counts taken before the close, so that the later comparison shows only what the closed
    // picker did.
    const qsizetype writes = voiceWrites().size();
    const qsizetype told = host.callsTo(kAlarm, "setVoice").size();
    // Destroys the picker while fetch() is still waiting; the callback it handed over stays in the
    // test's map.
    window.reset();
    settle();
    // A late tick into a picker that is gone must do nothing.
    voices->progress["irina"](0.5);
    *voices->finish["irina"] = true;
    // The file still lands for the next visit; the closed picker starts, writes and shows nothing.
    ASSERT_TRUE(waitUntil([&] { return voices->onDisk.contains("irina"); }));
    settle();
    EXPECT_EQ(voices->started, QStringList { "irina" });
    EXPECT_EQ(voiceWrites().size(), writes);
    EXPECT_EQ(host.callsTo(kAlarm, "setVoice").size(), told);
    // Catches anything that opens a window of its own after the close.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

} // namespace

// The settings page's remaining rows: the voice card, alarms, the content watcher and the wake phrase
// (all hidden by this host's capability table, so built directly), the dictation row's device state,
// the mechanics card and the version line.
#include "appearance.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/caps.h"
#include "platform/host_channel.h"
#include "prefs.h"
#include "screens/mechanics.h"
#include "screens/settings.h"
#include "screens/voice_picker.h"
#include "speech_assets.h"
#include "stt.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"
#include "update.h"
#include "update_line.h"

#include "app/fake_host.h"
#include "app/features/today/home_fixture.h"

#include "support/memory_store.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <qcoro/qcorotimer.h>

using namespace testsupport;

namespace {

// A wake-model download the test ends by hand.
class ScriptedWake : public WakeModelFiles {
public:
    // Set when a fetch starts and left in place afterwards. The tests take a non-null value as the
    // sign that a download is running, so they clear it before they wait for another.
    std::function<void(double)> progress;
    // Setting it ends one download; fetch puts it back, so the next one waits again.
    bool done = false;
    // When set, the download ends with this message as an error. It stays set for later runs.
    std::optional<QString> failWith;
    int runs = 0;
    // Looks at done every 5 ms and gives the event loop its turn in between, so the page can
    // redraw and the test can report progress. The error comes after the wait, as a download that
    // started and then broke off.
    QCoro::Task<void> fetch(std::function<void(double)> onProgress) override
    {
        ++runs;
        progress = onProgress;
        while (!done)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        done = false;
        if (failWith)
            throw SpeechAssetError(*failWith);
    }
};

QJsonObject widgetEntry(const char* key, const char* widget)
{
    return { { "key", key }, { "section", "features" }, { "type", "system" }, { "widget", widget } };
}

class SettingsRowsTest : public HomeTestBase {
protected:
    // The singletons outlive a test, so they are reset first and then given this test's store,
    // messenger and wake model; the server's handlers follow, before a screen exists that could
    // ask for anything.
    void SetUp() override
    {
        HomeTestBase::SetUp();
        AppPrefs::instance().resetForTesting();
        AppPrefs::instance().setStore(store);
        AppAppearance::instance().setStore(store);
        HostChannel::setMessenger(vault.app);
        Updater::instance().resetForTesting();
        WakeModelFiles::install(wake);
        document = QJsonObject {
            { "sections",
                QJsonArray {
                    QJsonObject { { "id", "features" } }, QJsonObject { { "id", "mechanics" }, { "page", true } } } },
            { "registry",
                QJsonArray { QJsonObject { { "key", "dictation" }, { "section", "features" }, { "type", "system" },
                                 { "widget", "dictation" } },
                    QJsonObject { { "key", "chat_voice" }, { "section", "features" }, { "type", "bool" } },
                    QJsonObject { { "key", "ai_economy" }, { "section", "mechanics" }, { "type", "bool" } } } },
            { "current", QJsonObject { { "chat_voice", false }, { "voice", "irina" }, { "wake_word", false } } },
        };
        // The document is read when the request comes, so a change made to it in the middle of a
        // test is what the next load gets.
        server.on("GET", "/api/settings").handle([this](const Request&) { return Reply::json(document); });
        // Works like a small settings server: the keys in the body are laid over "current" and the
        // whole document goes back. A body of {"wake_word": true} leaves "voice" and "chat_voice"
        // as they were.
        server.on("POST", "/api/settings").handle([this](const Request& request) {
            QJsonObject current = document.value("current").toObject();
            const QJsonObject body = request.json();
            for (auto it = body.begin(); it != body.end(); ++it)
                current.insert(it.key(), it.value());
            // toObject gave a copy, so the merged values have to be put back or the write would be
            // lost.
            document.insert("current", current);
            return Reply::json(document);
        });
        server.on("GET", "/api/mechanics").reply(Reply::json(QJsonObject { { "usage", QJsonObject() } }));
    }
    void TearDown() override
    {
        // The window goes and pending work settles before the singletons are reset, so that no
        // live row sees its wake model, store or messenger taken away.
        window.reset();
        settle();
        WakeModelFiles::install(nullptr);
        RodaDoz::instance().setCatalogForTesting({});
        Updater::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        AppPrefs::instance().resetForTesting();
        AppAppearance::instance().setStore(nullptr);
        HomeTestBase::TearDown();
    }

    // The screen is the root page of a navigator, as its rows open further pages. The wait is for
    // the features section, which is there once the settings document has been drawn.
    SettingsScreen* open()
    {
        screen = new SettingsScreen;
        navigator = mount(new PageNavigator(screen));
        EXPECT_TRUE(waitUntil([this] { return screen->content()->findChild<QWidget*>("section-features"); }));
        settle();
        return screen;
    }

    QList<QJsonObject> writes() const
    {
        QList<QJsonObject> bodies;
        for (const Request& r : server.requests("/api/settings"))
            if (r.method == "POST")
                bodies << r.json();
        return bodies;
    }

    // A row built straight from an entry, placed in the window so it is shown.
    template <typename T = QWidget> T* place(QWidget* row)
    {
        // The layout gives the row to the content widget, which deletes it later. The cast returns
        // null when the row is not of the asked type, so callers check the result where the type
        // matters.
        screen->content()->layout()->addWidget(row);
        settle();
        return qobject_cast<T*>(row);
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<ScriptedWake> wake = std::make_shared<ScriptedWake>();
    FakeHost host { vault.host, { "brisko/alarm", "brisko/usage", "brisko/update" } };
    QJsonObject document;
    // Set by open and not cleared, so both pointers are good until the window goes or open is
    // called again.
    SettingsScreen* screen = nullptr;
    PageNavigator* navigator = nullptr;
};

TEST_F(SettingsRowsTest, AlarmsLine)
{
    struct Case {
        const char* what;
        QJsonArray alarms;
        QString line;
    } cases[] = {
        { "none", {}, t()->settingsAlarmsNone() },
        { "all off", { QJsonObject { { "hour", 6 }, { "minute", 0 }, { "enabled", false } } },
            t()->settingsAlarmsNone() },
        { "dated and not",
            { QJsonObject { { "hour", 7 }, { "minute", 5 }, { "date", "2025-03-01" } },
                QJsonObject {
                    { "hour", 22 }, { "minute", 30 }, { "enabled", QJsonValue::Null }, { "date", QJsonValue::Null } },
                QJsonObject { { "hour", 9 }, { "minute", 0 }, { "enabled", false } },
                QJsonObject { { "hour", 6 }, { "minute", 45 }, { "enabled", true } } },
            "07:05 · 2025-03-01, 22:30, 06:45" },
    };
    // In the last case 7:05 has no "enabled" and 22:30 has null there, and both count as on; just
    // the false at 9:00 drops out. A null date is left off like a missing one, hours and minutes
    // are padded to two digits, and 06:45 stays last because the given order is kept.
    for (const Case& c : cases) {
        open();
        // Straight from a document: the settings load brings the host's alarm list in line first.
        QJsonObject withAlarms = document;
        QJsonObject current = withAlarms.value("current").toObject();
        current.insert("alarms", c.alarms);
        withAlarms.insert("current", current);
        AppPrefs::instance().setState(withAlarms);
        // The row is built after the state is set, so its line is made from this case's alarms.
        auto* row = place<NavRow>(screen->widgetRow(widgetEntry("alarms", "alarms")));
        ASSERT_TRUE(row) << c.what;
        EXPECT_EQ(row->labelText()->text(), t()->settingsAlarms()) << c.what;
        EXPECT_EQ(row->detailText()->text(), c.line) << c.what;
    }
}

TEST_F(SettingsRowsTest, WakePhraseDownloadsFirst)
{
    open();
    const QJsonObject entry = widgetEntry("wake_word", "wake_word");
    // Builds a new row each time, so what it shows and what a click does follow the state at that
    // moment.
    auto toggle = [&] { return place<ToggleRow>(screen->widgetRow(entry)); };

    // On with the model missing: the progress line, then the write.
    QTest::mouseClick(toggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return wake->progress != nullptr; }));
    wake->progress(0.42);
    EXPECT_EQ(screen->wakeProgress(), 0.42);
    ToggleRow* during = toggle();
    // The second text in the row is its detail line, and the fraction 0.42 appears there as 42
    // percent.
    EXPECT_EQ(during->findChildren<StyledText*>().at(1)->text(), t()->settingsWakeDownloading(42));
    EXPECT_FALSE(during->isEnabled()) << "no input while the model downloads";
    EXPECT_TRUE(writes().isEmpty());
    wake->done = true;
    // The write is seen by the server before its answer is taken in, so the end of saving is
    // waited for too; the next row built would otherwise still show the old value.
    ASSERT_TRUE(waitUntil([&] { return writes().size() == 1 && !screen->isSaving(); }));
    EXPECT_EQ(writes().last(), QJsonObject({ { "wake_word", true } }));
    EXPECT_FALSE(screen->wakeProgress());

    // Off: written at once, nothing fetched.
    QTest::mouseClick(toggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return writes().size() == 2 && !screen->isSaving(); }));
    EXPECT_EQ(writes().last(), QJsonObject({ { "wake_word", false } }));
    // Still the one run from switching on: turning the phrase off needs no model.
    EXPECT_EQ(wake->runs, 1);

    // A failed download: its toast, no write.
    wake->failWith = "The model didn't download: HTTP 404";
    // The function from the first run is still stored, so without this the wait below would pass
    // before the second download has started.
    wake->progress = nullptr;
    QTest::mouseClick(toggle(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return wake->progress != nullptr; }));
    wake->done = true;
    ASSERT_TRUE(waitUntil([&] { return toastText() == "The model didn't download: HTTP 404"; }));
    // The two writes are the earlier on and off. The progress is cleared on the failing path too,
    // so the row doesn't stay stuck in its downloading state.
    EXPECT_EQ(writes().size(), 2);
    EXPECT_FALSE(screen->wakeProgress());
}

TEST_F(SettingsRowsTest, VoiceCardKeepsItsPicker)
{
    // The host names the same voice as the settings document, so the two agree when the row is
    // first built.
    host.answer("brisko/alarm", "voice", QStringLiteral("irina"));
    open();
    const QJsonObject entry = widgetEntry("voice", "voice");
    QWidget* first = place(screen->widgetRow(entry));
    // A QPointer turns null if a rebuild deletes the picker, so the comparison further down can't
    // match a dead object.
    QPointer<VoicePicker> picker = first->findChild<VoicePicker*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(first->findChild<StyledText*>()->text(), t()->settingsVoice());

    // Another setting written: the page rebuilds, and the row built in that rebuild keeps the picker.
    const auto write = [&](const char* key, const QJsonValue& value) {
        QJsonObject current = document.value("current").toObject();
        current.insert(key, value);
        document.insert("current", current);
        AppPrefs::instance().setState(document);
        return place(screen->widgetRow(entry));
    };
    QWidget* second = write("chat_voice", true);
    // The same pointer means the picker itself was moved into the new row, so what the user had
    // open in it lives on through a rebuild.
    EXPECT_EQ(second->findChild<VoicePicker*>(), picker.data());

    // A new stored voice: a fresh picker.
    QWidget* third = write("voice", "denis");
    ASSERT_TRUE(third->findChild<VoicePicker*>());
    // The first picker was made for "irina"; once the stored voice is "denis" it may not be used
    // again.
    EXPECT_NE(third->findChild<VoicePicker*>(), picker.data());
}

TEST_F(SettingsRowsTest, ContentWatcherAndDictation)
{
    open();
    QWidget* row = place(screen->widgetRow(widgetEntry("content_watcher", "accessibility")));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<StyledText*>("watcherState")->text(), t()->settingsSitesOff("Dorvo"));
    QTest::mouseClick(row->findChild<TextLink*>("openAccessibility"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !host.callsTo("brisko/usage", "openAccessibility").isEmpty(); }));

    // The dictation row follows the on-device model of the persona's language and whether it is here.
    RodaDoz::instance().setCatalogForTesting(
        { { "canary", "stt-test", "repo", { { "model.bin", 0 } }, { "ru", "en", "es", "de", "uk" } } });
    await(AppPrefs::instance().setMacDictation("giga"));
    await(screen->loadPhone());
    // The row is looked up on every call, because loadPhone can lead to a rebuild that replaces
    // it.
    auto detail = [&] { return screen->content()->findChild<NavRow*>("dictationRow")->detailText()->text(); };
    EXPECT_EQ(detail(), t()->settingsDictationNotDownloaded("Canary"));
    // An empty file under the name listed in the catalog is enough for the model to count as
    // present, so no real model is needed.
    QDir().mkpath(RodaDoz::instance().folder());
    QFile file(RodaDoz::instance().folder() + "/model.bin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The file was made behind the page's back, so the device state is read again before the row
    // is checked.
    await(screen->loadPhone());
    EXPECT_EQ(detail(), t()->dictationDeviceModel("Canary"));
}

TEST_F(SettingsRowsTest, MechanicsCardAndVersionLine)
{
    open();
    auto* mechanics = screen->content()->findChild<NavRow*>("mechanicsRow");
    ASSERT_TRUE(mechanics);
    QTest::mouseClick(mechanics, Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<MechanicsScreen*>(navigator->top()));
    navigator->pop();
    settle();

    // This host answers nothing to "info": an empty version, and a check finds nothing newer.
    auto* line = screen->findChild<UpdateVersionLine*>();
    ASSERT_TRUE(line);
    // This waits for the question to the host, and the settle after it leaves time for the missing
    // answer to be handled before the line is read.
    ASSERT_TRUE(waitUntil([&] { return !host.callsTo("brisko/update", "info").isEmpty(); }));
    settle();
    EXPECT_EQ(line->versionText()->text(), t()->updateInstalled(""));
    EXPECT_EQ(line->checkButton()->text(), t()->updateCheck());
    QTest::mouseClick(line->checkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->updateUpToDate(); }));
    EXPECT_FALSE(line->isChecking());
    EXPECT_TRUE(server.requests("/api/app/latest").isEmpty()) << "the check stops at the host";

    // A host that does answer and installs releases: a newer release is found.
    Caps::setSelfUpdateForTesting(true);
    QVariantMap info;
    // The installed code is 41 and the server offers 42, so the offer is newer; the names are just
    // for display.
    info.insert(QStringLiteral("code"), 41);
    info.insert(QStringLiteral("name"), QStringLiteral("4.1"));
    host.answer("brisko/update", "info", info);
    server.on("GET", "/api/app/latest").reply(Reply::json(QJsonObject { { "code", 42 }, { "name", "4.2" } }));
    const bool found = await(Updater::instance().checkNow());
    // The override is lifted before the assertion, since a failing ASSERT leaves the function at
    // once and would carry it over into later tests.
    Caps::setSelfUpdateForTesting(std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(Updater::instance().state()->name(), "4.2");
}

} // namespace

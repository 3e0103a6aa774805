// The settings page against the fixture server: the rows the registry gives, the writes they make and
// what the page shows when a load or a write fails.
#include "appearance.h"
#include "base/app_paths.h"
#include "calendar.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/caps.h"
#include "prefs.h"
#include "screens/settings.h"
#include "screens/settings_texts.h"
#include "screens/zone_picker.h"
#include "ui/capped_field.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include "support/memory_store.h"
#include "support/signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTimeEdit>

using namespace testsupport;

namespace {

// Parses a JSON literal for a test. Malformed text gives a null document, so the check fails and
// prints the text, but it does not stop the test: the caller goes on with an empty object.
QJsonObject object(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    EXPECT_TRUE(document.isObject()) << json.constData();
    return document.object();
}

// One section of each kind the page tells apart.
const QByteArray kDocument = R"({
  "sections": [
    {"id": "basic"}, {"id": "models"}, {"id": "phone"}, {"id": "tools", "page": true},
    {"id": "empty_page", "page": true}, {"id": "experimental"}
  ],
  "fixed_chat_model": {"label": "Fixed model"},
  "registry": [
    {"key": "chat_voice", "section": "basic", "type": "bool"},
    {"key": "health_remind", "section": "basic", "type": "bool"},
    {"key": "week_plan", "section": "basic", "type": "enum",
     "options": [{"id": "off", "label": "x"}, {"id": "suggest", "label": "x"}, {"id": "auto", "label": "x"}]},
    {"key": "tg_digest", "section": "basic", "type": "bool", "warning": "server text"},
    {"key": "odd", "section": "basic", "type": "bool", "title": "Odd", "hint": "no value"},
    {"key": "tiles", "section": "basic", "type": "enum", "widget": "home_tiles"},
    {"key": "groups", "section": "basic", "type": "bool", "widget": "tg_groups"},
    {"key": "voice", "section": "phone", "type": "system", "widget": "voice"},
    {"key": "lock_screen", "section": "phone", "type": "bool"},
    {"key": "ai_economy", "section": "tools", "type": "bool"},
    {"key": "exp_progress", "section": "experimental", "type": "strange"},
    {"key": "nickname", "section": "experimental", "type": "text", "title": "Nickname", "max_len": 40},
    {"key": "motto", "section": "experimental", "type": "text", "title": "Motto"},
    {"key": "evening_time", "section": "experimental", "type": "text"}
  ],
  "current": {"chat_voice": true, "health_remind": false, "week_plan": "suggest", "tg_digest": false,
              "odd": "yes", "nickname": "Sam", "evening_time": "7:05"}
})";

// Ties three things together: `document` is what the server holds, AppPrefs carries it into the
// app, and `screen` shows it inside `window`. A test edits `document`, calls open(), acts on rows
// found by object name, then checks the requests the server recorded. A route registered again in
// a test takes the place of the one from SetUp.
class SettingsScreenTest : public SignedInTest {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the routes and singletons handled here
        // stay within its lifetime.
        SignedInTest::SetUp();
        // AppPrefs is one object for the whole process. It is cleared before it gets this test's
        // store, so nothing loaded by an earlier test can show on the page.
        AppPrefs::instance().resetForTesting();
        AppPrefs::instance().setStore(store);
        AppAppearance::instance().setStore(store);
        Toast::setTimeScale(0.05);
        document = object(kDocument);
        // The handler reads `document` when a request comes, not now, so a test can change it
        // later and the next load brings the change without a new route.
        server.on("GET", "/api/settings").handle([this](const Request&) { return Reply::json(document); });
        // Acts as the server's merge: each key in the body replaces that key in "current", the
        // others stay, and the whole document is the answer. Writing {"week_plan": "auto"} turns
        // "suggest" into "auto" and leaves "nickname" at "Sam".
        server.on("POST", "/api/settings").handle([this](const Request& request) {
            QJsonObject current = document.value("current").toObject();
            const QJsonObject body = request.json();
            for (auto it = body.begin(); it != body.end(); ++it)
                current.insert(it.key(), it.value());
            // toObject() gave a copy, so the merged values must be put back, or the next GET would
            // answer with the old ones.
            document.insert("current", current);
            return Reply::json(document);
        });
        window.resize(480, 900);
        new QVBoxLayout(&window);
    }

    void TearDown() override
    {
        // The page goes before the singletons it reads are reset; as a child of `window` it would
        // otherwise live until the fixture is destroyed. A test that has already deleted it leaves
        // a null pointer here, which delete accepts.
        delete screen.data();
        Toast::setTimeScale(1);
        AppPrefs::instance().resetForTesting();
        AppAppearance::instance().setStore(nullptr);
        AppAppearance::instance().reset();
        CalendarClock::instance().resetForTesting();
        SignedInTest::TearDown();
    }

    // Opens the page and waits for the document's rows.
    void open()
    {
        screen = new SettingsScreen(&window);
        window.layout()->addWidget(screen);
        window.show();
        // Waits for a row from the document because the fixed rows are there even when nothing has
        // loaded. The assertion only leaves open(), so after a timeout the calling test still runs
        // on, already marked as failed.
        ASSERT_TRUE(waitUntil([this] { return find<QWidget>("section-basic"); }));
    }

    // Looks in the page's current content, by object name and type. Null before there is content,
    // which lets it be polled from waitUntil. A changed document replaces the content, so look a
    // row up again after a write instead of keeping its pointer.
    template <typename T = QWidget> T* find(const QString& name) const
    {
        return screen && screen->content() ? screen->content()->findChild<T*>(name) : nullptr;
    }
    // Unlike find(), this needs an open page with content.
    template <typename T = QWidget> QList<T*> all(const QString& name) const
    {
        return screen->content()->findChildren<T*>(name);
    }
    // The switch of the row for a registry key, or null when the key has no row or its row has no
    // switch. Tests that use the result directly rely on open() having built the row.
    ToggleRow* toggle(const QString& key) const
    {
        QWidget* row = find("setting-" + key);
        return row ? row->findChild<ToggleRow*>("toggle") : nullptr;
    }
    // The body of the last POST in the server's list. Loads use the same path and are skipped;
    // with no write yet the result is an empty object.
    QJsonObject lastWrite() const
    {
        QJsonObject last;
        for (const Request& r : server.requests("/api/settings"))
            if (r.method == "POST")
                last = r.json();
        return last;
    }
    // Counts the POSTs alone, since each comparison adds 0 or 1. Tests that write several times
    // compare with a count taken before the step.
    int writes() const
    {
        int n = 0;
        for (const Request& r : server.requests("/api/settings"))
            n += r.method == "POST";
        return n;
    }
    // Empty when no toast is up, so waiting for a text that is not empty waits for the toast. The
    // cast is there because `window` is const inside a const method and currentToast takes a plain
    // pointer.
    QString toastText() const
    {
        Toast* shown = currentToast(const_cast<QWidget*>(&window));
        return shown ? shown->textView()->text() : QString();
    }

    // One store shared by both singletons, new for each test, since the framework builds a fresh
    // fixture every time.
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    QJsonObject document;
    // Parent of the page and its dialogs. It is declared after `document` and `store`, so it is
    // destroyed before them.
    QWidget window;
    // Turns null by itself when the page is deleted, by a test or by its parent.
    QPointer<SettingsScreen> screen;
};

TEST_F(SettingsScreenTest, BuildsSectionsFromTheRegistry)
{
    open();
    const auto texts = t();
    // Switches split by a choice form two blocks; the hidden widgets give no rows.
    QWidget* basic = find("section-basic");
    // chat_voice and health_remind form the first block, the week_plan choice ends it, and
    // tg_digest and odd form the second.
    EXPECT_EQ(basic->findChildren<QWidget*>("switchGroup").size(), 2);
    EXPECT_TRUE(find("setting-week_plan"));
    EXPECT_FALSE(find("setting-tiles"));
    EXPECT_FALSE(find("setting-groups"));

    // A models section with only a fixed model still shows, under the chat-model caption.
    QWidget* models = find("section-models");
    // No registry entry names this section; the document's "fixed_chat_model" alone brings it up.
    ASSERT_TRUE(models);
    EXPECT_EQ(models->findChild<SectionTitle*>("caption")->titleText()->text(), texts->settingsChatModel());
    EXPECT_EQ(models->findChild<NavRow*>("fixedModel")->labelText()->text(), "Fixed model");

    // A section of rows this platform refuses goes with its caption; a page section is one card,
    // and only when it holds entries.
    EXPECT_FALSE(find("section-phone"));
    // "tools" holds ai_economy and gets the card; "empty_page" has no entry and gets none.
    EXPECT_EQ(all("mechanicsCard").size(), 1);

    // Unknown types give no row; the experimental note closes its section.
    EXPECT_FALSE(find("setting-exp_progress"));
    // exp_progress is dropped for its unknown type, but nickname, motto and evening_time keep the
    // section on the page.
    EXPECT_TRUE(find("section-experimental"));

    // Fixed rows stand first, whatever the document.
    EXPECT_TRUE(find("appearanceRow") && find("accessibilityRow") && find("profileRow") && find("signOutRow")
        && find("zoneRow"));
    EXPECT_FALSE(find("settingsLoading"));
}

TEST_F(SettingsScreenTest, AHugeRegistryShowsItsFirstRowsAtOnceAndCanBeLeftWhileItFills)
{
    QJsonArray registry = document.value("registry").toArray();
    // Every seventh entry is a text row, at 3, 10, 17 and so on, so the switches come in short
    // runs instead of one huge block. All are appended, so the original rows of "basic" stay in
    // front.
    for (int i = 0; i < 5000; ++i)
        registry.append(QJsonObject { { "key", QStringLiteral("many_%1").arg(i) }, { "section", "basic" },
            { "type", i % 7 == 3 ? "text" : "bool" }, { "title", QStringLiteral("Setting %1").arg(i) } });
    document.insert("registry", registry);
    open();
    QWidget* basic = find("section-basic");
    ASSERT_TRUE(basic);
    // The section's first block of rows is there, in order; thousands are not.
    EXPECT_TRUE(find("setting-chat_voice"));
    EXPECT_TRUE(find("setting-many_0"));
    EXPECT_TRUE(find("setting-many_40"));
    // Holds because open() returns as soon as the section exists, while later rows are still to be
    // built. Building the whole section in one go would fail here.
    EXPECT_FALSE(find("setting-many_4999"));

    // Left while it fills: the page and its pending blocks go with it.
    QPointer<SettingsScreen> gone(screen);
    // Deleted directly, not with deleteLater, so the page is gone while blocks are still waiting.
    // The rounds of events that follow give anything still queued for it the chance to run.
    delete screen.data();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(gone.isNull());
}

TEST_F(SettingsScreenTest, ThousandsOfSectionsOptionsOrGroupsShowTheFirstAtOnceAndCanBeLeftWhileTheyFill)
{
    constexpr int kMany = 5000;
    QJsonArray groups;
    for (int i = 0; i < kMany; ++i)
        groups.append(
            QJsonObject { { "id", QStringLiteral("g%1").arg(i) }, { "name", QStringLiteral("Group %1").arg(i) } });
    // Registered once for all the cases; only the one that switches the digest on makes the page
    // ask for groups.
    server.on("GET", "/api/telegram/groups").reply(Reply::json(QJsonObject { { "groups", groups } }));
    // Each case grows its own copy of this document, so the sections added by the first do not
    // slow or alter the next.
    const QJsonObject plain = document;
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> grow;
        QString first;
        QString last;
    };
    // Each case makes a different list long: sections with one switch each, the options of one
    // choice, and the groups that come from a second request. `first` and `last` name the widgets
    // of its entries 0 and 4999.
    const QList<Case> cases {
        { "sections",
            [](QJsonObject& doc) {
                QJsonArray sections = doc.value("sections").toArray();
                QJsonArray registry = doc.value("registry").toArray();
                // The row key carries the section's number, so finding setting-k0 shows that
                // section s0 has been built.
                for (int i = 0; i < kMany; ++i) {
                    sections.append(QJsonObject { { "id", QStringLiteral("s%1").arg(i) } });
                    registry.append(QJsonObject { { "key", QStringLiteral("k%1").arg(i) },
                        { "section", QStringLiteral("s%1").arg(i) }, { "type", "bool" } });
                }
                doc.insert("sections", sections);
                doc.insert("registry", registry);
            },
            "setting-k0", QStringLiteral("setting-k%1").arg(kMany - 1) },
        { "options",
            [](QJsonObject& doc) {
                QJsonArray options;
                for (int i = 0; i < kMany; ++i)
                    options.append(QJsonObject { { "id", QStringLiteral("o%1").arg(i) }, { "label", "x" } });
                QJsonArray registry = doc.value("registry").toArray();
                registry.append(QJsonObject {
                    { "key", "many" }, { "section", "basic" }, { "type", "enum" }, { "options", options } });
                doc.insert("registry", registry);
            },
            "option-o0", QStringLiteral("option-o%1").arg(kMany - 1) },
        { "groups",
            [](QJsonObject& doc) {
                QJsonObject current = doc.value("current").toObject();
                // With the digest on from the start, the groups load with the page and no click is
                // needed.
                current.insert("tg_digest", true);
                doc.insert("current", current);
            },
            "group-g0", QStringLiteral("group-g%1").arg(kMany - 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the singleton would still hold the document of the case before, and open()
        // could be satisfied by rows built from it.
        AppPrefs::instance().resetForTesting();
        AppPrefs::instance().setStore(store);
        document = plain;
        c.grow(document);
        open();
        // open() waits for "basic" only. The grown list can come later, as the groups do after
        // their own request.
        ASSERT_TRUE(waitUntil([&] { return find(c.first) != nullptr; }));
        EXPECT_FALSE(find(c.last)) << "thousands wait until the page is scrolled to them";

        // Left while it fills: the page and its pending slices go with it.
        QPointer<SettingsScreen> gone(screen);
        delete screen.data();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(gone.isNull());
    }
}

TEST_F(SettingsScreenTest, ReloadRebuildsOnlyForAChangedDocument)
{
    open();
    // Built once from the document: a reload that brings the same one keeps every row as it is.
    const QPointer<QWidget> built = screen->content();
    await(AppPrefs::instance().load());
    EXPECT_EQ(screen->content(), built.data());

    // Changes one value, "Sam" to "Alex", and no row. That is enough to replace the whole content.
    QJsonObject current = document.value("current").toObject();
    current.insert("nickname", "Alex");
    document.insert("current", current);
    await(AppPrefs::instance().load());
    EXPECT_NE(screen->content(), built.data()) << "a changed document shows at once";
}

TEST_F(SettingsScreenTest, SwitchesShowOnlyServerBooleans)
{
    open();
    // The server says true for chat_voice, so its switch is on and open to change. "odd" holds the
    // string "yes", which is not taken for true.
    EXPECT_TRUE(toggle("chat_voice")->toggle()->isOn());
    EXPECT_TRUE(toggle("chat_voice")->isEnabled());
    // No boolean on the server: off and not changeable.
    EXPECT_FALSE(toggle("odd")->toggle()->isOn());
    EXPECT_FALSE(toggle("odd")->isEnabled());
    // The digest's own warning replaces the server's text.
    EXPECT_EQ(find("setting-tg_digest")->findChild<StyledText*>("warning")->text(), t()->settingsTgWarning());
    // A choice marks the current option.
    EXPECT_TRUE(find<RadioRow>("option-suggest")->isSelected());
    EXPECT_FALSE(find<RadioRow>("option-auto")->isSelected());
}

TEST_F(SettingsScreenTest, OneWriteAtATime)
{
    open();
    // The held answer keeps the page in its saving state for as long as the test needs, so the
    // clicks below surely fall within the write.
    server.on("POST", "/api/settings").reply(Reply::hold());
    toggle("chat_voice")->click();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    EXPECT_TRUE(screen->isSaving());
    // Every switch and option is closed while the write runs.
    EXPECT_FALSE(toggle("health_remind")->isEnabled());
    // Both clicks land on closed rows and must be lost, not queued for later: the count stays at
    // one.
    find<RadioRow>("option-auto")->click();
    toggle("health_remind")->click();
    EXPECT_EQ(writes(), 1);
    // The write carries the changed key alone, not the whole of "current".
    EXPECT_EQ(lastWrite(), object(R"({"chat_voice": false})"));

    // The held route does not pass through the merging handler, so `document` still says true. The
    // server's answer is built by hand from a copy of it.
    QJsonObject answer = document;
    QJsonObject current = answer.value("current").toObject();
    current.insert("chat_voice", false);
    answer.insert("current", current);
    server.release(Reply::json(answer));
    ASSERT_TRUE(waitUntil([this] { return !screen->isSaving(); }));
    // The switch follows the answer. It is looked up again because a changed document brings new
    // rows.
    EXPECT_FALSE(toggle("chat_voice")->toggle()->isOn());
    EXPECT_TRUE(toggle("health_remind")->isEnabled());
}

TEST_F(SettingsScreenTest, KeyboardSwitchKeepsThePagePutAndTheFocus)
{
    // Low enough for the rows not to fit, so there is something to scroll.
    window.resize(480, 360);
    open();
    window.activateWindow();
    // A widget has the keyboard focus only in an active window; without this wait the focus checks
    // would depend on the window system's timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    // The page is put at its very end while the row to be switched stands near the top. Any jump
    // back to the focused row would then change the value.
    bar->setValue(bar->maximum());
    // Taken before the focus is set, so neither the focusing nor the rebuild after the write may
    // move the page.
    const int at = bar->value();
    ToggleRow* row = toggle("health_remind");
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(row->hasFocus());

    QTest::keyClick(row, Qt::Key_Space);
    // First the request reaches the server, then the answer is applied. `row` is not used after
    // this, since the answer replaces the column it stands in.
    ASSERT_TRUE(waitUntil([this] { return lastWrite() == object(R"({"health_remind": true})"); }));
    ASSERT_TRUE(waitUntil([this] { return !screen->isSaving() && toggle("health_remind")->toggle()->isOn(); }));
    // The switch of the new column has the keyboard, and the page has not moved.
    EXPECT_TRUE(waitUntil([this] { return toggle("health_remind")->hasFocus(); }));
    EXPECT_EQ(bar->value(), at);
}

TEST_F(SettingsScreenTest, FailedWriteKeepsTheServerValue)
{
    open();
    server.on("POST", "/api/settings").reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    find<RadioRow>("option-auto")->click();
    ASSERT_TRUE(waitUntil([this] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), t()->notSavedOffline());
    // Saving has already ended when the toast is up, so the rows are not left closed by a failure.
    EXPECT_FALSE(screen->isSaving());
    EXPECT_TRUE(find<RadioRow>("option-suggest")->isSelected());
}

TEST_F(SettingsScreenTest, NeverLoadedShowsErrorWithRetry)
{
    // The replies are used in turn: the first load fails and the retry gets the document.
    server.on("GET", "/api/settings").reply(Reply::status(500)).reply(Reply::json(document));
    // open() cannot be used here, as it waits for rows that a failed load never brings.
    screen = new SettingsScreen(&window);
    window.layout()->addWidget(screen);
    window.show();
    ASSERT_TRUE(waitUntil([this] { return find<ErrorBox>("settingsError"); }));
    EXPECT_EQ(screen->loadError()->message, t()->settingsLoadFailed());
    // The fixed rows stay usable meanwhile.
    EXPECT_TRUE(find<NavRow>("appearanceRow")->isTappable());
    find<ErrorBox>("settingsError")->retryButton()->click();
    ASSERT_TRUE(waitUntil([this] { return find("section-basic"); }));
    EXPECT_FALSE(find("settingsError"));
}

TEST_F(SettingsScreenTest, TextEditorWritesWhatWasTyped)
{
    // Runs in order on one open page, so a case meets what the earlier ones wrote: the last one
    // clears the nickname the first one saved.
    struct Case {
        QString key;
        int maxLength;
        QString typed; // null: confirm unchanged
        QString written;
    };
    const Case cases[] = {
        { "nickname", 40, {}, "Sam" }, // unchanged is still written
        { "motto", 200, "  spaced  ", "  spaced  " }, // no trimming
        { "nickname", 40, "", "" },
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // Compared below with exactly one more, so a second write from the same dialog would fail
        // too.
        const int before = writes();
        find("setting-" + c.key)->findChild<NavRow*>()->click();
        QPointer<ConfirmDialog> dialog;
        ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<ConfirmDialog*>("settingTextEditor")); }));
        auto* field = dialog->findChild<CappedLineEdit*>("field");
        ASSERT_TRUE(field);
        EXPECT_EQ(field->limit(), c.maxLength);
        // A null string and an empty one differ here: {} leaves the field as it opened, while ""
        // empties it and must be written as an empty text.
        if (!c.typed.isNull())
            field->setText(c.typed);
        // Enter in the field submits nothing: only Save writes.
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
        // Lets events posted by the two keys run, so a dialog that closes on Enter would have
        // begun to do so before the checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(writes(), before);
        EXPECT_TRUE(dialog && dialog->isVisible());
        dialog->confirmButton()->click();
        ASSERT_TRUE(waitUntil([&] { return writes() == before + 1 && !screen->isSaving(); }));
        EXPECT_EQ(lastWrite().value(c.key), QJsonValue(c.written));
        // The next case finds its dialog by the same name, so this one must be destroyed first or
        // the search could return it again.
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    }
}

TEST_F(SettingsScreenTest, EveningTimePickerAndReset)
{
    struct Case {
        QString stored;
        QTime shown;
        QString written;
    };
    // A one-digit hour is padded when written. Text that is no time opens at 22:00. In "25:99"
    // each part is held to its limit, 25 to 23 and 99 to 59. Confirming unchanged writes the shown
    // time, not the stored text.
    const Case cases[] = {
        { "7:05", QTime(7, 5), "07:05" },
        { "late", QTime(22, 0), "22:00" },
        { "25:99", QTime(23, 59), "23:59" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        QJsonObject current = document.value("current").toObject();
        current.insert("evening_time", c.stored);
        // Both sides get the value: `document` for the server's next answer, and setState() for
        // the app at once.
        document.insert("current", current);
        AppPrefs::instance().setState(document);
        // Opened in the first pass only; later passes change the stored time under the open page.
        if (!screen)
            open();
        const int before = writes();
        find<NavRow>("timeRow")->click();
        QPointer<ConfirmDialog> dialog;
        ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<ConfirmDialog*>("settingTimePicker")); }));
        EXPECT_EQ(dialog->findChild<QTimeEdit*>("time")->time(), c.shown);
        dialog->confirmButton()->click();
        ASSERT_TRUE(waitUntil([&] { return writes() == before + 1 && !screen->isSaving(); }));
        EXPECT_EQ(lastWrite().value("evening_time"), QJsonValue(c.written));
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    }

    // The reset link writes the automatic time; the row then shows the clock and the automatic note.
    find<TextLink>("reset")->click();
    // The key must be there with an empty string. A write without it would give an undefined
    // value, which does not equal an empty one.
    ASSERT_TRUE(waitUntil([&] { return lastWrite().value("evening_time") == QJsonValue(QString()); }));
    ASSERT_TRUE(waitUntil([&] { return find("clock") != nullptr; }));
    EXPECT_TRUE(find<NavRow>("timeRow")->detailText()->text().endsWith(" · " + t()->settingsEveningAuto()));
    EXPECT_FALSE(find("reset"));
}

TEST_F(SettingsScreenTest, DigestGroupsLoadAfterSwitchingOnAndRevertAlone)
{
    // Three entries for two groups: g2 has no mode and a member count that is text, and "junk" is
    // not an object, so it is dropped from the list.
    server.on("GET", "/api/telegram/groups").reply(Reply::json(object(R"({"groups": [
            {"id": "g1", "name": "Family", "members": 5, "mode": "on"},
            {"id": "g2", "name": "Work", "members": "many"}, "junk"]})")));
    // Answers by group, so that one change is refused and the other accepted in the same run.
    server.on("POST", "/api/telegram/groups").handle([](const Request& r) {
        return r.json().value("id") == QJsonValue("g1") ? Reply::status(500)
                                                        : Reply::json(QJsonObject { { "ok", true } });
    });
    open();
    EXPECT_FALSE(find("groupsBlock"));
    toggle("tg_digest")->click();
    ASSERT_TRUE(waitUntil([this] { return find("group-g2") != nullptr; }));
    ASSERT_EQ(screen->groups()->size(), 2);
    EXPECT_EQ(server.requests("/api/telegram/groups").size(), 1);
    EXPECT_TRUE(find("group-g1")->findChild<QPushButton*>("mode-on")->isChecked());
    // No mode reads as auto; members that are not a whole number show no line.
    EXPECT_TRUE(find("group-g2")->findChild<QPushButton*>("mode-auto")->isChecked());
    EXPECT_FALSE(find("group-g2")->findChild<QWidget*>("members"));
    EXPECT_TRUE(find("group-g1")->findChild<QWidget*>("members"));

    // A refused change puts back only its own group; choosing auto still asks the server.
    find("group-g1")->findChild<QPushButton*>("mode-off")->click();
    find("group-g2")->findChild<QPushButton*>("mode-auto")->click();
    // One load and two changes make three requests. The second change counts although g2 already
    // showed auto.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/telegram/groups").size() == 3; }));
    ASSERT_TRUE(waitUntil([this] { return screen->groups()->at(0).value("mode") == QJsonValue("on"); }));
    EXPECT_EQ(screen->groups()->at(1).value("mode"), QJsonValue("auto"));

    // Off hides the block but keeps the list; on again shows it without another load.
    toggle("tg_digest")->click();
    ASSERT_TRUE(waitUntil([this] { return !screen->isSaving() && !find("groupsBlock"); }));
    toggle("tg_digest")->click();
    ASSERT_TRUE(waitUntil([this] { return !screen->isSaving() && find("group-g1"); }));
    // Changes go to the same path, so only the GETs are counted.
    int loads = 0;
    for (const Request& r : server.requests("/api/telegram/groups"))
        loads += r.method == "GET";
    EXPECT_EQ(loads, 1);
}

TEST_F(SettingsScreenTest, DigestOnAtStartLoadsTheGroupsAndAFailureOffersARetry)
{
    // The digest already on: the groups load with the page, and the first read fails.
    QJsonObject current = document.value("current").toObject();
    // Set before open(), so the digest is on in the first document the page sees.
    current.insert("tg_digest", true);
    document.insert("current", current);
    server.on("GET", "/api/telegram/groups").reply(Reply::json(QJsonObject { { "error", "down" } }, 500));
    open();
    ASSERT_TRUE(waitUntil([this] { return find("groupsRetry") != nullptr; }));
    // One request means that the page does not try again by itself after the failure.
    EXPECT_EQ(server.requests("/api/telegram/groups").size(), 1);
    EXPECT_FALSE(find("groupsLoading"));

    // The retry reads again and shows the groups.
    server.on("GET", "/api/telegram/groups")
        .reply(Reply::json(object(R"({"groups": [{"id": "g1", "name": "Family", "mode": "on"}]})")));
    find<TextLink>("groupsRetry")->click();
    ASSERT_TRUE(waitUntil([this] { return find("group-g1") != nullptr; }));
    // The count covers the whole test: the failed read and the one retry.
    EXPECT_EQ(server.requests("/api/telegram/groups").size(), 2);
    EXPECT_FALSE(find("groupsRetry"));
}

TEST_F(SettingsScreenTest, ClosedMidWriteDropsTheAnswer)
{
    open();
    server.on("POST", "/api/settings").reply(Reply::hold());
    toggle("chat_voice")->click();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    // The page is deleted while its write is still unanswered; the server answers only afterwards.
    delete screen.data();
    server.release(Reply::status(500));
    ASSERT_TRUE(waitUntil([this] { return server.held() == 0; }));
    QCoreApplication::processEvents();
    // A failed write puts a toast on the window, as FailedWriteKeepsTheServerValue shows. The
    // window outlives the page, so a late answer that was still handled would be seen here.
    EXPECT_EQ(currentToast(&window), nullptr);
}

TEST_F(SettingsScreenTest, DictationChoiceShowsAtOnce)
{
    QJsonArray registry = document.value("registry").toArray();
    registry.append(object(R"({"key": "dictation", "section": "basic", "type": "system", "widget": "dictation"})"));
    document.insert("registry", registry);
    // Put in the store before the page opens, as a choice left from an earlier run would be.
    store->values.insert(AppPrefs::kDictationKey, "giga");
    // A host with a system recogniser, whose sheet offers it.
    Caps::setSystemDictationForTesting(true);
    // Gives the host's own answer back when the test ends, also when an assertion leaves it early.
    const auto restore = qScopeGuard([] { Caps::setSystemDictationForTesting(std::nullopt); });
    open();
    // The stored choice arrives in its own time, so the row's text is checked only once it is
    // known.
    ASSERT_TRUE(waitUntil([this] { return AppPrefs::instance().dictation() == QStringLiteral("giga"); }));
    auto* row = find<NavRow>("dictationRow");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->detailText()->text(), t()->settingsDictationNotDownloaded("GigaAM"));
    row->click();
    AppSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<AppSheet*>("dictationSheet")); }));
    // Picking a tile and confirming are two steps. The row and the store are checked after the
    // second.
    sheet->findChild<OptionTile*>("engine-google")->click();
    sheet->findChild<QPushButton*>("dictationConfirm")->click();
    ASSERT_TRUE(waitUntil(
        [this] { return find<NavRow>("dictationRow")->detailText()->text() == t()->settingsDictationGoogle(); }));
    EXPECT_EQ(store->values.value(AppPrefs::kDictationKey), "google");
}

TEST_F(SettingsScreenTest, AnUndecidedDictationRowNamesTheEngineThisHostOffers)
{
    QJsonArray registry = document.value("registry").toArray();
    registry.append(object(R"({"key": "dictation", "section": "basic", "type": "system", "widget": "dictation"})"));
    document.insert("registry", registry);
    const auto restore = qScopeGuard([] { Caps::setSystemDictationForTesting(std::nullopt); });
    const struct {
        bool system;
        QString detail;
    } cases[] = { { false, t()->settingsDictationNotDownloaded("GigaAM") }, { true, t()->settingsDictationGoogle() } };
    for (const auto& c : cases) {
        Caps::setSystemDictationForTesting(c.system);
        // Each case needs a new page, opened after the capability is set. In the first pass the
        // pointer is null and nothing is deleted.
        delete screen;
        open();
        // With a stored choice the row would name that one instead of the engine the host offers.
        ASSERT_FALSE(AppPrefs::instance().dictation());
        auto* row = find<NavRow>("dictationRow");
        ASSERT_TRUE(row) << c.system;
        EXPECT_EQ(row->detailText()->text(), c.detail) << c.system;
    }
}

TEST_F(SettingsScreenTest, AppearanceSheetSelectsTheMode)
{
    open();
    find<NavRow>("appearanceRow")->click();
    AppSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<AppSheet*>("appearanceSheet")); }));
    // The current mode is selected and carries a check mark; the others carry neither.
    for (const char* mode : { "mode-system", "mode-light", "mode-dark" }) {
        auto* row = sheet->findChild<RadioRow*>(mode);
        ASSERT_TRUE(row) << mode;
        const bool current = QLatin1String(mode) == QLatin1String("mode-system");
        EXPECT_EQ(row->isSelected(), current) << mode;
        bool ticked = false;
        // A row can hold several icons, so one counts only if it is visible within the row and has
        // this glyph. Visibility is asked relative to the row, which leaves the state of the sheet
        // around it out. The optional is tested before it is read.
        for (IconView* icon : row->findChildren<IconView*>())
            ticked |= icon->isVisibleTo(row) && icon->icon().material()
                && *icon->icon().material() == MaterialIcon { 0xe5ca };
        EXPECT_EQ(ticked, current) << mode;
    }
    sheet->findChild<RadioRow*>("mode-dark")->click();
    ASSERT_TRUE(waitUntil([] { return AppAppearance::instance().mode() == ThemeMode::dark; }));
    // The mode changes first and the row's text may follow, hence a second wait with a new lookup.
    ASSERT_TRUE(
        waitUntil([this] { return find<NavRow>("appearanceRow")->detailText()->text() == t()->appearanceDark(); }));
}

TEST_F(SettingsScreenTest, DeviceZoneChoiceClearsTheDisplayZone)
{
    // Awaited before the page opens, so that the row starts with a chosen zone and the change to
    // the device's can be seen.
    await(CalendarClock::instance().setDisplayZone(QStringLiteral("Asia/Tokyo")));
    ASSERT_EQ(CalendarClock::instance().displayZone(), QStringLiteral("Asia/Tokyo"));
    open();
    EXPECT_EQ(find<NavRow>("zoneRow")->detailText()->text(), "Asia/Tokyo");
    find<NavRow>("zoneRow")->click();
    ZonePickerDialog* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = window.findChild<ZonePickerDialog*>()); }));
    picker->deviceButton()->click();
    // No display zone at all is what stands for the device's zone; its name is not stored in place
    // of the old one.
    ASSERT_TRUE(waitUntil([] { return !CalendarClock::instance().displayZone(); }));
    ASSERT_TRUE(
        waitUntil([this] { return find<NavRow>("zoneRow")->detailText()->text() == t()->calendarDeviceZone(); }));
}

TEST_F(SettingsScreenTest, AZoneThatCannotBeStoredSaysSo)
{
    // The stored file's temporary copy cannot be written where a folder stands.
    ASSERT_TRUE(QDir().mkpath(appSupportDir() + QStringLiteral("/display_zone.tmp")));
    open();
    find<NavRow>("zoneRow")->click();
    ZonePickerDialog* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = window.findChild<ZonePickerDialog*>()); }));
    picker->deviceButton()->click();
    ASSERT_TRUE(waitUntil([this] { return !toastText().isEmpty(); }));
    // With an empty reason the text is just the fixed beginning of the message, so it serves as
    // the prefix whatever the system's own words are.
    EXPECT_TRUE(toastText().startsWith(t()->notSavedError(QString()))) << toastText().toStdString();
    // Longer than the bare message means that a reason was really added.
    EXPECT_GT(toastText().size(), t()->notSavedError(QString()).size());
    // The folder stands outside the fixture's objects, so it is removed here; left behind, it
    // would block storing a zone in later tests.
    QDir(appSupportDir() + QStringLiteral("/display_zone.tmp")).removeRecursively();
}

TEST_F(SettingsScreenTest, AccessibilityPageSwitchesLongNotices)
{
    open();
    // This page is a window of its own, so it is searched for among the application's top-level
    // widgets and not under `window`.
    find<NavRow>("accessibilityRow")->click();
    QPointer<SubPage> page;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "accessibilityPage")
                page = qobject_cast<SubPage*>(w);
        return !page.isNull();
    }));
    auto* row = page->findChild<ToggleRow*>("longNotices");
    EXPECT_FALSE(row->toggle()->isOn());
    row->click();
    ASSERT_TRUE(waitUntil([] { return AppAppearance::instance().longNotices(); }));
    // The same row pointer still serves here: the switch changes in place, without a rebuild of
    // this page.
    EXPECT_TRUE(row->toggle()->isOn());
    delete page.data();
}

// Plain functions from JSON to text, so no server, page or fixture is needed.
TEST(SettingsTexts, NamesFromTheClientOrTheServer)
{
    const auto texts = t();
    // A key the client knows gets its title even when the entry brings none.
    EXPECT_EQ(settingTexts(QJsonObject { { "key", "model" } }).title, texts->settingsChatModel());
    EXPECT_EQ(settingTexts(QJsonObject { { "key", "effort" } }).detail, std::nullopt);
    const SettingTexts other = settingTexts(QJsonObject { { "key", "x" }, { "title", "T" }, { "hint", "H" } });
    EXPECT_EQ(other.title, "T");
    EXPECT_EQ(other.detail, QString("H"));
    // A missing hint gives no detail at all, not an empty one, which is a different value of the
    // optional.
    EXPECT_EQ(settingTexts(QJsonObject { { "key", "x" }, { "title", "T" } }).detail, std::nullopt);

    const QJsonObject same { { "id", "same" }, { "label", "L" } };
    // The id "same" has the client's own text under any key, ahead of the server's label.
    EXPECT_EQ(settingOptionLabel("anything", same), texts->settingsServiceSame());
    EXPECT_EQ(settingOptionLabel("week_plan", QJsonObject { { "id", "auto" } }), texts->settingsWeekPlanAuto());
    // The id "auto" is known for week_plan only as a pair with that key; under update_mode the
    // same id falls back to the label "L".
    EXPECT_EQ(settingOptionLabel("update_mode", QJsonObject { { "id", "auto" }, { "label", "L" } }), "L");

    // A name from the client is put in capitals, while a title from the server is shown as it
    // came: "New" stays "New".
    EXPECT_EQ(settingSectionTitle(QJsonObject { { "id", "mechanics" } }), texts->mechanicsTitle().toUpper());
    EXPECT_EQ(settingSectionTitle(QJsonObject { { "id", "new" }, { "title", "New" } }), "New");
}

} // namespace

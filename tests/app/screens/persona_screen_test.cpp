// The persona card, page, name editors and prompt page against the fixture server and a fake host:
// what each choice posts, the voice that follows the language, and what a failure leaves behind.
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/host_channel.h"
#include "prefs.h"
#include "screens/persona_screen.h"
#include "screens/voice_picker.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "voice.h"

#include "app/fake_host.h"
#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

using namespace testsupport;

namespace {

// The channel the fake host is built with; the scripted replies and the call counts below are all
// keyed by it.
const QString kAlarm = QStringLiteral("brisko/alarm");

// The arguments are six plain strings in the order nom, gen, dat, acc, ins, pre, so a swapped pair
// still compiles. The tests that index the editor's case fields count in this same order: index 3
// is "acc".
QJsonObject cases(const QString& nom, const QString& gen, const QString& dat, const QString& acc, const QString& ins,
    const QString& pre)
{
    return { { "nom", nom }, { "gen", gen }, { "dat", dat }, { "acc", acc }, { "ins", ins }, { "pre", pre } };
}

// The shape a name takes when its language has no cases: one form repeated under all six keys.
QJsonObject same(const QString& name)
{
    return cases(name, name, name, name, name, name);
}

// Builds a whole server document. The assistant's name and the user part are fixed: "Дорво" in all
// six forms, and "Sam" with gender "m" whatever the persona's gender is. Expectations about the
// user editor rest on that "m".
QJsonObject document(const QString& lang, const QString& gender = QStringLiteral("m"),
    const QString& preset = QStringLiteral("brisko"), const QString& custom = QString())
{
    return { { "persona",
                 QJsonObject { { "name", cases("Дорво", "Дорво", "Дорво", "Дорво", "Дорво", "Дорво") },
                     { "gender", gender }, { "preset", preset }, { "custom", custom }, { "lang", lang } } },
        { "user", QJsonObject { { "name", same("Sam") }, { "gender", "m" } } } };
}

// Merges a patch into a document the way the server does.
QJsonObject merged(QJsonObject doc, const QJsonObject& patch)
{
    // toObject() gives copies, so the changes reach the document only through the two inserts at
    // the end.
    QJsonObject persona = doc.value("persona").toObject();
    QJsonObject user = doc.value("user").toObject();
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        // The user part is merged key by key: {"user":{"gender":"f"}} changes the gender and keeps
        // "Sam". Any other key replaces its old value whole, so a "name" patch has to carry all
        // six forms.
        if (it.key() == u"user") {
            const QJsonObject part = it.value().toObject();
            for (auto u = part.begin(); u != part.end(); ++u)
                user.insert(u.key(), u.value());
        } else {
            persona.insert(it.key(), it.value());
        }
    }
    doc.insert("persona", persona);
    doc.insert("user", user);
    return doc;
}

// Every voice already on the device: the page's voice list fetches nothing.
class VoicesOnDisk : public Voices {
public:
    // Both coroutines finish at once: each voice counts as ready, and a fetch ends without
    // reporting any progress.
    QCoro::Task<bool> ready(Voice) override { co_return true; }
    QCoro::Task<void> fetch(Voice, std::function<void(double)>) override { co_return; }
};

// Runs the widgets against a scripted host and server that write to one shared log, so a test can
// check the order of calls across both. The handlers read the failure flags on each call, so a
// test may flip a flag halfway through. The current server state lives in doc and the host's voice
// in hostVoice; successful calls update them, as the real ends would.
class PersonaScreenTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        Voices::install(std::make_shared<VoicesOnDisk>());
        HostChannel::setMessenger(vault.app);
        AppPrefs::instance().resetForTesting();
        // Cuts toast times to a twentieth. The setting outlives the test, so TearDown puts 1 back.
        Toast::setTimeScale(0.05);
        host.answer(kAlarm, "voice", QStringLiteral("irina"));
        // Remembers the id it is given, so the next "voice" call answers with it. That round trip
        // lets a test see a voice being fitted and later put back.
        host.script(kAlarm, "setVoice", [this](const QVariant& arguments) {
            hostVoice = arguments.toMap().value("id").toString();
            log.append("host setVoice " + hostVoice);
            return kit::MethodReply::success();
        });
        // The call is logged before the flag is looked at, so a test can wait for "host voice"
        // even when the answer is an error.
        host.script(kAlarm, "voice", [this](const QVariant&) {
            log.append("host voice");
            if (voiceFails)
                return kit::MethodReply::error("host_error", "no voice");
            return kit::MethodReply::success(hostVoice);
        });
        // Logs the body first, so refused saves show up in the log too, then echoes the posted
        // body back as the current settings.
        server.on("POST", "/api/settings").handle([this](const Request& r) {
            log.append("POST /api/settings " + QJsonDocument(r.json()).toJson(QJsonDocument::Compact));
            if (settingsFail)
                return Reply::status(500);
            return Reply::json(QJsonObject { { "current", r.json() } });
        });
        // The body is logged as compact JSON because tests compare the complete log line. A
        // failing save returns before the merge, so doc keeps its old state and a later GET still
        // serves it.
        server.on("POST", "/api/persona").handle([this](const Request& r) {
            log.append("POST /api/persona " + QJsonDocument(r.json()).toJson(QJsonDocument::Compact));
            if (personaFails)
                return Reply::status(500);
            doc = merged(doc, r.json());
            return Reply::json(doc);
        });
        server.on("GET", "/api/persona").handle([this](const Request&) { return Reply::json(doc); });
        window.resize(600, 1400);
        // The window owns this layout. It has to exist before open(), which adds the page through
        // window.layout().
        new QVBoxLayout(&window);
    }

    void TearDown() override
    {
        // The pages go first, while the persona, host channel and voices they use are still in
        // place. A page the test has already deleted has left its QPointer null, and deleting null
        // does nothing.
        delete screen.data();
        delete prompt.data();
        Toast::setTimeScale(1);
        AppPrefs::instance().resetForTesting();
        Persona::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        Voices::install(nullptr);
        SignedInTest::TearDown();
    }

    // Sets the server's copy and the shared persona together. With only the second set, the
    // refresh a page makes on opening would fetch the old doc and overwrite what the test
    // published.
    void publish(const QJsonObject& d)
    {
        doc = d;
        Persona::instance()._publish(d);
    }

    void open()
    {
        screen = new PersonaScreen(&window);
        window.layout()->addWidget(screen);
        window.show();
        // The start-up refresh lands before the test acts.
        ASSERT_TRUE(waitUntil([this] { return server.requests("/api/persona").size() >= 1; }));
        // The wait above only shows that the request was recorded; this gives its reply time to be
        // applied.
        settle();
    }

    // Lets replies nobody awaits arrive.
    void settle()
    {
        // The condition is never true, so this runs the event loop for the full 60 and then gives
        // up. The false result is expected and ignored.
        waitUntil([] { return false; }, 60);
    }

    // Gives null once the page is gone, and also when no child has both the name and the type.
    template <typename T = QWidget> T* find(const QString& name) const
    {
        return screen ? screen->findChild<T*>(name) : nullptr;
    }
    // Needs an open page, since it uses screen without a check. It returns null when no visible
    // row has the name, and callers use the result directly.
    RadioRow* row(const QString& name) const
    {
        // Old rows wait for deletion after a redraw; the visible one is current.
        for (RadioRow* r : screen->findChildren<RadioRow*>(name))
            if (r->isVisibleTo(screen))
                return r;
        return nullptr;
    }
    // Keeps only the POST bodies, oldest first. The opening refresh is a GET on the same path and
    // would otherwise count as a save.
    QList<QJsonObject> posts(const QString& path) const
    {
        QList<QJsonObject> bodies;
        for (const Request& r : server.requests(path))
            if (r.method == "POST")
                bodies.append(r.json());
        return bodies;
    }
    // No toast reads as an empty string, so comparing with QString() checks that none is showing.
    // The cast is there because this method is const while currentToast() wants a plain widget
    // pointer.
    QString toastText() const
    {
        Toast* shown = currentToast(const_cast<QWidget*>(&window));
        return shown ? shown->textView()->text() : QString();
    }

    // Initialised from vault, which comes with the base class and therefore exists before this
    // member is built.
    FakeHost host { vault.host, { kAlarm } };
    QString hostVoice = QStringLiteral("irina");
    bool voiceFails = false;
    bool settingsFail = false;
    bool personaFails = false;
    QStringList log;
    QJsonObject doc;
    QWidget window;
    // Both page pointers clear themselves when the page is destroyed, so tests may delete a page
    // halfway and TearDown can still delete unconditionally.
    QPointer<PersonaScreen> screen;
    QPointer<PromptScreen> prompt;
};

// ---- Voice catalog ----

TEST(VoiceCatalog, ResolvesIdsAndPicksByLanguageAndGender)
{
    EXPECT_EQ(voiceCatalog().size(), 12);
    // An unknown id and an empty one both resolve to "irina" instead of failing, so callers get a
    // usable voice either way.
    EXPECT_EQ(voiceById("nobody").id, "irina");
    EXPECT_EQ(voiceById("").id, "irina");
    EXPECT_EQ(voiceById("ryan").name, "Ryan");
    struct Case {
        const char* lang;
        const char* gender;
        const char* id;
    };
    // Two rows cover the fallbacks: "es" with the unknown gender "x" still gives the Spanish
    // voice, and "fr", which has no voice of its own here, gives "irina".
    const Case table[] = { { "ru", "m", "denis" }, { "uk", "f", "lada" }, { "es", "x", "sharvard" },
        { "fr", "f", "irina" }, { "en", "f", "lessac" }, { "de", "m", "thorsten" } };
    for (const Case& c : table)
        EXPECT_EQ(voiceFor(c.lang, c.gender).id, c.id) << c.lang << " " << c.gender;
    // These two voices share one model and one directory, so the speaker is what tells them apart.
    const Voice& lada = voiceById("lada");
    const Voice& mykyta = voiceById("mykyta");
    EXPECT_EQ(lada.model, mykyta.model);
    EXPECT_TRUE(lada.sharedDir && mykyta.sharedDir);
    EXPECT_NE(lada.speaker, mykyta.speaker);
}

// ---- Card ----

TEST_F(PersonaScreenTest, CardJoinsNameGenderLanguageAndAFittingVoice)
{
    publish(document("ru", "f"));
    auto* card = new PersonaCard(&window);
    // The card asks the host for the voice asynchronously; until the answer arrives its line has
    // no voice part.
    ASSERT_TRUE(waitUntil([card] { return card->voiceName().has_value(); }));
    EXPECT_EQ(card->row()->detailText()->text(), "Дорво · она · Русский · Ирина");
    delete card;

    // An English persona with a Russian voice: no voice part.
    publish(document("en", "f"));
    card = new PersonaCard(&window);
    // A missing voice cannot be waited for, because a new card starts without one. The first card
    // already made a call, so the wait is for a second one, and settle() then lets its answer
    // land.
    ASSERT_TRUE(waitUntil([this] { return host.callsTo(kAlarm, "voice").size() >= 2; }));
    settle();
    EXPECT_FALSE(card->voiceName());
    EXPECT_EQ(card->row()->detailText()->text(), "Дорво · she · English");

    // A failing host leaves the card without a voice.
    voiceFails = true;
    publish(document("ru", "m"));
    auto* failing = new PersonaCard(&window);
    settle();
    settle();
    EXPECT_EQ(failing->row()->detailText()->text(), "Дорво · он · Русский");
    delete failing;
    delete card;
}

TEST_F(PersonaScreenTest, CardShowsTheFittedVoiceAfterTheScreenCloses)
{
    publish(document("ru", "f"));
    auto* card = new PersonaCard(&window);
    window.layout()->addWidget(card);
    window.show();
    ASSERT_TRUE(waitUntil([card] { return card->voiceName() == QStringLiteral("Ирина"); }));
    card->row()->click();
    // Outside a navigator the page opens as a window of its own.
    QPointer<PersonaScreen> opened;
    // The click returns no page, so it is looked up among the application's top-level windows by
    // its type.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* page = qobject_cast<PersonaScreen*>(top))
            opened = page;
    ASSERT_TRUE(opened);
    // Handing the page to the fixture makes row() work on it and lets TearDown delete it if the
    // test stops early.
    screen = opened;
    settle();
    row("lang-en")->click();
    ASSERT_TRUE(waitUntil([this] { return Persona::instance().lang() == u"en"; }));
    EXPECT_EQ(hostVoice, "lessac");
    // Deleting the page stands for closing it. The card was built with "Ирина" and must now show
    // Lessac, the voice fitted for English and "f" while the page was open.
    delete opened.data();
    ASSERT_TRUE(waitUntil([card] { return card->voiceName() == QStringLiteral("Lessac"); }));
    EXPECT_EQ(card->row()->detailText()->text(), "Дорво · she · English · Lessac");
    delete card;
}

// ---- Choices ----

TEST_F(PersonaScreenTest, UnknownValuesShowTheDefaultsAndTheSelectedRowsPostNothing)
{
    // Neither "fr" nor "weird" has a row here, so the page has to fall back to the "lang-ru" and
    // "preset-brisko" rows.
    publish(document("fr", "m", "weird"));
    open();
    EXPECT_TRUE(row("preset-brisko")->isSelected());
    EXPECT_TRUE(row("lang-ru")->isSelected());
    EXPECT_FALSE(row("preset-calm")->isSelected());
    // Taken after opening, so start-up calls do not count. Comparing the log's size covers host
    // calls as well as posts: clicking a row already selected must cause neither.
    const qsizetype before = log.size();
    row("preset-brisko")->click();
    row("lang-ru")->click();
    settle();
    EXPECT_EQ(log.size(), before) << log.join("\n").toStdString();
    EXPECT_TRUE(posts("/api/persona").isEmpty());
}

TEST_F(PersonaScreenTest, LanguageChangeFitsTheVoiceFirstAndPutsItBackWhenTheSaveFails)
{
    publish(document("ru", "f"));
    open();
    log.clear();
    row("lang-en")->click();
    ASSERT_TRUE(waitUntil([this] { return Persona::instance().lang() == u"en"; }));
    // The pattern leaves out the "host setVoice" lines. What remains is the voice read, the
    // settings post and the persona post; the read must come first, since the old voice has to be
    // known before it can be put back.
    const QStringList sent = log.filter(QRegularExpression("^(POST|host voice)"));
    ASSERT_GE(sent.size(), 3) << log.join("\n").toStdString();
    EXPECT_EQ(sent.first(), "host voice");
    EXPECT_EQ(log.filter("POST"),
        QStringList({ R"(POST /api/settings {"voice":"lessac"})", R"(POST /api/persona {"lang":"en"})" }));

    // The save fails: the voice in use before is set again and the toast says why.
    log.clear();
    // Continues from en with "lessac". Choosing de for gender "f" fits "kerstin", the persona post
    // gets a 500, and a third post restores "lessac". The persona itself stays on en.
    personaFails = true;
    row("lang-de")->click();
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->notSavedOffline(); }));
    ASSERT_TRUE(waitUntil([this] { return hostVoice == u"lessac"; }));
    EXPECT_EQ(log.filter("POST"),
        QStringList({ R"(POST /api/settings {"voice":"kerstin"})", R"(POST /api/persona {"lang":"de"})",
            R"(POST /api/settings {"voice":"lessac"})" }));
    EXPECT_EQ(Persona::instance().lang(), "en");
}

TEST_F(PersonaScreenTest, AFailingHostVoiceSavesNothingAndTheUsersGenderLeavesTheVoiceAlone)
{
    publish(document("ru", "m"));
    open();
    // If the current voice cannot be read there is nothing to go back to, so the whole change is
    // dropped: no settings post, no persona post and no toast.
    voiceFails = true;
    log.clear();
    row("lang-en")->click();
    ASSERT_TRUE(waitUntil([this] { return log.contains("host voice"); }));
    settle();
    EXPECT_TRUE(log.filter("POST").isEmpty()) << log.join("\n").toStdString();
    EXPECT_EQ(toastText(), QString());

    // The assistant's gender goes the same way as the language.
    voiceFails = false;
    log.clear();
    // Both editors have a button called "gender-f", so the search starts from the editor and not
    // from the page.
    screen->assistantEditor()->findChild<QPushButton*>("gender-f")->click();
    ASSERT_TRUE(waitUntil([this] { return Persona::instance().g() == u"f"; }));
    EXPECT_EQ(log.filter("POST"),
        QStringList({ R"(POST /api/persona {"gender":"f"})" })); // "irina" is already Russian and female
    // The voice list of the new gender has read the host's voice.
    ASSERT_TRUE(waitUntil([this] {
        auto* picker = qobject_cast<VoicePicker*>(screen->voicePicker());
        return picker && picker->currentId().has_value();
    }));

    // Cleared only after the new picker has its voice. Otherwise its "host voice" line could
    // arrive late and break the comparison of the whole log below, which also proves that the
    // user's gender causes no voice read.
    log.clear();
    screen->userEditor()->findChild<QPushButton*>("gender-f")->click();
    ASSERT_TRUE(waitUntil([this] { return Persona::instance().ug() == u"f"; }));
    EXPECT_EQ(log, QStringList({ R"(POST /api/persona {"user":{"gender":"f"}})" }));
}

TEST_F(PersonaScreenTest, EveryLanguageStaysUnderThePointerAcrossASwitch)
{
    // Where each language row stands in the window once every layout has been redone (one level an
    // event-loop turn), and which row a point of the window falls on.
    const auto places = [this] {
        for (int turn = 0; turn < 12; ++turn)
            QCoreApplication::processEvents();
        // Maps each row's name to its rectangle in window coordinates, so positions can be
        // compared even if the page has built new row widgets.
        QHash<QString, QRect> found;
        for (const PersonaLanguage& language : kPersonaLanguages) {
            const QString name = QStringLiteral("lang-") + QLatin1String(language.code);
            if (RadioRow* r = row(name))
                found.insert(name, QRect(r->mapTo(&window, QPoint()), r->size()));
        }
        return found;
    };
    // Starts at the deepest child under the point and climbs until it meets a RadioRow, because
    // the point may fall on a label inside the row. Gives an empty name when there is no row
    // there.
    const auto languageAt = [this](QPoint point) {
        for (QWidget* w = window.childAt(point); w; w = w->parentWidget())
            if (auto* r = qobject_cast<RadioRow*>(w))
                return r->objectName();
        return QString();
    };
    struct Case {
        const char* from;
        const char* to;
    };
    // Into and out of the one language whose names have cases, and between two without; at the app's
    // width, where every line of these texts fits in one.
    const Case table[] = { { "ru", "en" }, { "en", "ru" }, { "de", "uk" } };
    window.resize(1100, 1400);
    for (const Case& c : table) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        // Each pair of languages gets a page of its own. On the first pass the pointer is still
        // null and this does nothing.
        delete screen.data();
        publish(document(c.from));
        open();
        const QHash<QString, QRect> before = places();
        // Makes sure every language was found; two maps lacking the same row would still compare
        // equal later.
        ASSERT_EQ(before.size(), qsizetype(kPersonaLanguages.size()));
        const QString chosen = QStringLiteral("lang-") + QLatin1String(c.to);
        QTest::mouseClick(row(chosen), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return Persona::instance().lang() == QLatin1String(c.to); }));
        settle();
        EXPECT_TRUE(row(chosen)->isSelected());
        EXPECT_EQ(places(), before);
        // A second click where the pointer already is lands on the language it shows.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(languageAt(it.value().center()), it.key());
    }
}

TEST_F(PersonaScreenTest, VoiceCardListsTheLanguagesVoicesAndStartsAfreshOnANewLanguageOrGender)
{
    publish(document("ru", "f"));
    open();
    // Lists the names of the picker's visible rows in the order findChildren() returns them, or
    // nothing when there is no picker.
    const auto shownVoices = [this] {
        QStringList ids;
        QWidget* picker = screen->voicePicker();
        if (!picker)
            return ids;
        for (RadioRow* r : picker->findChildren<RadioRow*>())
            if (r->isVisibleTo(picker))
                ids << r->objectName();
        return ids;
    };
    // Shown inside the voice card (old cards wait for their deletion after a redraw).
    const auto inVoiceCard = [this](QWidget* picker) {
        if (!picker || !picker->isVisibleTo(screen))
            return false;
        for (QWidget* up = picker->parentWidget(); up; up = up->parentWidget())
            if (up->objectName() == u"voiceCard")
                return true;
        return false;
    };
    // A QPointer, because the page may delete this list once the language changes; a raw pointer
    // could then match a new list at the same address.
    QPointer<QWidget> russian = screen->voicePicker();
    ASSERT_TRUE(russian);
    EXPECT_TRUE(inVoiceCard(russian));
    ASSERT_TRUE(waitUntil([&] { return shownVoices().contains("voice-irina"); }));
    // mid(6) drops the "voice-" prefix: "voice-irina" becomes "irina". An unknown id would resolve
    // to Russian "irina" as well, so the wait above checks for a real row by name.
    for (const QString& id : shownVoices())
        EXPECT_EQ(voiceById(id.mid(6)).lang, "ru") << id.toStdString();

    // A choice that keeps the language and the gender keeps the list.
    row("preset-calm")->click();
    ASSERT_TRUE(waitUntil([] { return Persona::instance().preset() == u"calm"; }));
    settle();
    EXPECT_EQ(screen->voicePicker(), russian.data());

    // Another language: a fresh list of that language's voices.
    row("lang-en")->click();
    ASSERT_TRUE(waitUntil([this] { return Persona::instance().lang() == u"en"; }));
    ASSERT_TRUE(waitUntil([&] { return shownVoices() == QStringList({ "voice-lessac", "voice-ryan" }); }));
    // The old list may be hidden or already deleted, which makes russian null. The check holds
    // either way, since the wait above found rows in the current list.
    EXPECT_NE(screen->voicePicker(), russian.data());
    EXPECT_TRUE(inVoiceCard(screen->voicePicker()));
}

TEST_F(PersonaScreenTest, OwnDescriptionShowsOnlyForCustomAndSavesTrimmed)
{
    publish(document("en", "m", "calm"));
    open();
    EXPECT_FALSE(screen->customField());
    row("preset-custom")->click();
    ASSERT_TRUE(waitUntil([this] { return screen->customField() && screen->customField()->isVisibleTo(screen); }));
    // Only the changed field is sent, not the whole persona.
    EXPECT_EQ(posts("/api/persona").last(), QJsonObject({ { "preset", "custom" } }));

    QPlainTextEdit* field = screen->customField();
    // Text set from code is cut to the limit just like typed text: 700 characters become 600 and
    // the counter reads "600/600".
    field->setPlainText(QString(700, QLatin1Char('a')));
    EXPECT_EQ(field->toPlainText().size(), PersonaScreen::kMaxCustom);
    EXPECT_EQ(find<StyledText>("customCounter")->text(), "600/600");
    field->setPlainText("  be brief  ");

    // While the save runs every choice and both editors are disabled.
    server.on("POST", "/api/persona").reply(Reply::hold());
    find<QPushButton>("customSave")->click();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    EXPECT_TRUE(screen->isSaving());
    for (const char* name : { "preset-brisko", "preset-humor", "lang-en", "lang-de" })
        EXPECT_FALSE(row(name)->isTappable()) << name;
    EXPECT_FALSE(screen->assistantEditor()->params().enabled);
    EXPECT_FALSE(screen->userEditor()->params().enabled);
    EXPECT_FALSE(find<QPushButton>("customSave")->isEnabled());
    server.release(Reply::json(merged(doc, { { "custom", "be brief" } })));
    ASSERT_TRUE(waitUntil([this] { return toastText() == t()->personaSaved(); }));
    EXPECT_EQ(server.requests("/api/persona").last().json(), QJsonObject({ { "custom", "be brief" } }));
    EXPECT_FALSE(screen->isSaving());
    EXPECT_TRUE(row("preset-brisko")->isTappable());

    // Another preset hides the field.
    server.on("POST", "/api/persona").handle([this](const Request& r) {
        doc = merged(doc, r.json());
        return Reply::json(doc);
    });
    row("preset-humor")->click();
    ASSERT_TRUE(waitUntil([this] { return Persona::instance().preset() == u"humor"; }));
    EXPECT_FALSE(find("customBox")->isVisibleTo(screen));
}

// ---- Name editor ----

TEST_F(PersonaScreenTest, TheChosenGenderIsTintedWithoutATick)
{
    publish(document("ru", "f"));
    open();
    struct Case {
        const char* editor;
        NameEditor* view;
        const char* chosen;
    };
    // The assistant's "f" comes from the published document and the user's "m" is fixed in
    // document(), so the two editors must each mark a different button.
    const Case table[] = { { "assistant", screen->assistantEditor(), "f" }, { "user", screen->userEditor(), "m" } };
    for (const Case& c : table) {
        for (const char* value : { "m", "f" }) {
            auto* segment = c.view->findChild<QPushButton*>(QStringLiteral("gender-") + QLatin1String(value));
            ASSERT_TRUE(segment) << c.editor << " " << value;
            EXPECT_EQ(segment->property("variant").toString(), "segment") << c.editor << " " << value;
            EXPECT_EQ(segment->isChecked(), QLatin1String(value) == QLatin1String(c.chosen))
                << c.editor << " " << value;
            EXPECT_TRUE(segment->icon().isNull()) << c.editor << " " << value;
        }
    }
}

TEST_F(PersonaScreenTest, RussianNameIsProposedCheckedAndSavedInSixForms)
{
    publish(document("ru", "f"));
    open();
    NameEditor* editor = screen->assistantEditor();
    EXPECT_TRUE(editor->findChild<QWidget*>("caseLine")->isVisibleTo(editor));
    // The proposal's "nom" is deliberately not the typed name. The fields must open with "Маша"
    // first, keeping what the user typed, and take only the other five forms from the server.
    server.on("POST", "/api/persona/cases")
        .reply(Reply::json(QJsonObject { { "cases", cases("Мария", "Маши", "Маше", "Машу", "Машей", "Маше") } }));
    editor->nameField()->setText("Маша");
    // The line of saved forms belongs to the saved name, so it disappears as soon as the typed
    // name differs.
    EXPECT_FALSE(editor->findChild<QWidget*>("caseLine")->isVisibleTo(editor));
    QPushButton* next = editor->findChild<QPushButton*>("next");
    EXPECT_EQ(next->text(), t()->personaCasesPropose());
    next->click();
    ASSERT_TRUE(waitUntil([editor] { return editor->isOpen(); }));
    EXPECT_EQ(server.requests("/api/persona/cases").last().json(),
        QJsonObject({ { "name", "Маша" }, { "gender", "f" }, { "lang", "ru" } }));
    QStringList shown;
    for (QLineEdit* field : editor->caseFields())
        shown.append(field->text());
    EXPECT_EQ(shown, QStringList({ "Маша", "Маши", "Маше", "Машу", "Машей", "Маше" }));
    EXPECT_EQ(editor->findChild<StyledText*>("caseMessage")->text(), t()->personaCasesCheck("Дорво", "f"));

    // One field cleared: Save does nothing.
    editor->caseFields()[3]->clear();
    // Field 3, the "acc" form, is empty. All six forms are needed, so nothing may be posted and
    // the fields must stay open.
    editor->findChild<QPushButton*>("casesSave")->click();
    settle();
    EXPECT_TRUE(posts("/api/persona").isEmpty());
    EXPECT_TRUE(editor->isOpen());

    // The spaces around this form must be gone from the saved body, which expects plain "Машу".
    editor->caseFields()[3]->setText(" Машу ");
    editor->findChild<QPushButton*>("casesSave")->click();
    ASSERT_TRUE(waitUntil([this] { return Persona::instance().name() == u"Маша"; }));
    EXPECT_EQ(posts("/api/persona").last(),
        QJsonObject({ { "name", cases("Маша", "Маши", "Маше", "Машу", "Машей", "Маше") } }));
    // A new saved name gives a fresh editor.
    settle();
    // The old editor may already be destroyed, so its pointer is only compared here and must not
    // be used.
    EXPECT_NE(screen->assistantEditor(), editor);
    EXPECT_FALSE(screen->assistantEditor()->isOpen());
}

TEST_F(PersonaScreenTest, AFailedOrLateProposalOpensTheTypedNameInAllSixUnderTheWarning)
{
    publish(document("ru", "m"));
    // Shortened so the held reply in the second round runs into the time limit quickly, well
    // inside the 5000 allowed for the editor to open.
    Persona::instance().setCasesTimeout(std::chrono::milliseconds(300));
    open();
    // One proposal that fails at once and one that never answers. Both must end the same way, with
    // the typed name in all six fields.
    const Reply replies[] = { Reply::status(500), Reply::hold() };
    for (const Reply& reply : replies) {
        NameEditor* editor = screen->assistantEditor();
        server.on("POST", "/api/persona/cases").reply(reply);
        editor->nameField()->setText("Маша");
        editor->findChild<QPushButton*>("next")->click();
        // Checked straight after the click, with no wait: the editor must lock the name and change
        // the button's text before any reply can arrive.
        EXPECT_TRUE(editor->isProposing());
        EXPECT_EQ(editor->findChild<QPushButton*>("next")->text(), t()->personaCasesProposing("Дорво"));
        EXPECT_TRUE(editor->nameField()->isReadOnly());
        ASSERT_TRUE(waitUntil([editor] { return editor->isOpen(); }, 5000)) << int(reply.action());
        for (QLineEdit* field : editor->caseFields())
            EXPECT_EQ(field->text(), "Маша");
        StyledText* message = editor->findChild<StyledText*>("caseMessage");
        EXPECT_EQ(message->text(), t()->personaCasesFailed());
        EXPECT_EQ(message->color(), tokens(message).amber);
        // Cancel closes the fields and puts the saved name back.
        editor->findChild<QPushButton*>("casesCancel")->click();
        EXPECT_FALSE(editor->isOpen());
        EXPECT_EQ(editor->nameField()->text(), "Дорво");
    }
    // Answers the request still held from the second round, long after the editor gave up on it.
    server.release(Reply::status(500));
}

TEST_F(PersonaScreenTest, OtherLanguagesSaveOneFormInAllSixWithoutACaseLine)
{
    publish(document("en", "m"));
    open();
    NameEditor* editor = screen->userEditor();
    EXPECT_FALSE(editor->findChild<QWidget*>("caseLine")->isVisibleTo(editor));

    // The saved name once trimmed counts as unchanged.
    editor->nameField()->setText(" Sam ");
    EXPECT_FALSE(editor->findChild<QWidget*>("cancel")->isVisibleTo(editor));
    EXPECT_FALSE(editor->findChild<QWidget*>("next")->isVisibleTo(editor));

    // Line breaks are dropped as they arrive; a 41st character is refused.
    editor->nameField()->clear();
    editor->nameField()->insert("Sa\nm");
    EXPECT_EQ(editor->nameField()->text(), "Sam");
    editor->nameField()->setText(QString(41, QLatin1Char('x')));
    EXPECT_EQ(editor->nameField()->text().size(), NameEditor::kMaxName);

    editor->nameField()->setText("Alex");
    // The same button does two jobs. For Russian it asks for a proposal; for a language without
    // cases it saves directly, so its text is the plain save action.
    QPushButton* save = editor->findChild<QPushButton*>("next");
    EXPECT_EQ(save->text(), t()->actionSave());
    save->click();
    ASSERT_TRUE(waitUntil([this] { return Persona::instance().userNames().value(u"nom") == u"Alex"; }));
    EXPECT_EQ(posts("/api/persona").last(), QJsonObject({ { "user", QJsonObject { { "name", same("Alex") } } } }));
    // A name without cases must never reach the proposal route.
    EXPECT_TRUE(server.requests("/api/persona/cases").isEmpty());
    settle();
    EXPECT_FALSE(screen->userEditor()->findChild<QWidget*>("caseLine")->isVisibleTo(screen->userEditor()));
}

TEST_F(PersonaScreenTest, AnOpenNameEditorFollowsALanguageChange)
{
    publish(document("ru", "m"));
    open();
    NameEditor* editor = screen->userEditor();
    // Opens the six fields directly with the saved forms, which avoids a proposal request that
    // this test has no use for.
    editor->_open(editor->params().forms);
    editor->findChild<QLineEdit*>("case-nom")->setText("Саша");
    // Every word shown by the editor, the user's own text aside (it is in fields, not in labels).
    const auto words = [](const QWidget* root) {
        QStringList shown;
        for (const StyledText* text : root->findChildren<StyledText*>())
            if (text->isVisibleTo(root) && !text->text().isEmpty())
                shown << text->text();
        for (const QAbstractButton* button : root->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(root) && !button->text().isEmpty())
                shown << button->text();
        // A field's text belongs to the user and must survive the switch, so only its accessible
        // name is collected as a translated word.
        for (const QLineEdit* field : root->findChildren<QLineEdit*>())
            if (field->isVisibleTo(root) && !field->accessibleName().isEmpty())
                shown << field->accessibleName();
        return shown;
    };
    const QStringList russian = words(editor);
    // Shows that the list really holds translated words. With an empty list the final loop would
    // find nothing to reject and pass for no reason.
    ASSERT_TRUE(russian.contains(t()->genderF()));

    publish(document("en", "m"));
    settle();
    ASSERT_EQ(screen->userEditor(), editor) << "the open editor is kept";
    EXPECT_EQ(editor->findChild<QLineEdit*>("case-nom")->text(), "Саша") << "typed text stays";
    // One Russian word still visible means some label, button or field name was not updated when
    // the language changed.
    for (const QString& word : words(editor))
        EXPECT_FALSE(russian.contains(word)) << word.toStdString();
}

TEST_F(PersonaScreenTest, ClosingThePageMidRequestIsSafe)
{
    publish(document("ru", "m"));
    open();
    server.on("POST", "/api/persona/cases").reply(Reply::hold());
    screen->assistantEditor()->nameField()->setText("Маша");
    screen->assistantEditor()->findChild<QPushButton*>("next")->click();
    // Each request is waited for before the next is started, so the proposal is held first and the
    // save second.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    server.on("POST", "/api/persona").reply(Reply::hold());
    row("preset-calm")->click();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 2; }));
    // The page and its editors go while both requests are unanswered. The failure is then released
    // for the proposal and the good answer for the save.
    delete screen.data();
    server.release(Reply::status(500));
    server.release(Reply::json(merged(doc, { { "preset", "calm" } })));
    // The shared persona still takes the answer the closed page asked for.
    EXPECT_TRUE(waitUntil([] { return Persona::instance().preset() == "calm"; }));
}

// ---- Prompt ----

TEST_F(PersonaScreenTest, PromptShowsItsTextAnErrorWithRetryOrAnEmptyCard)
{
    publish(document("en"));
    server.on("GET", "/api/persona/prompt").reply(Reply::status(500));
    prompt = new PromptScreen(&window);
    window.layout()->addWidget(prompt);
    window.show();
    ASSERT_TRUE(waitUntil([this] { return prompt->findChild<ErrorBox*>("promptError"); }));

    // The retry is held so the loading state can be seen; the earlier error box must be hidden
    // while it runs.
    server.on("GET", "/api/persona/prompt").reply(Reply::hold());
    prompt->findChild<ErrorBox*>("promptError")->retryButton()->click();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    settle();
    // Treats a missing widget and a hidden one alike. Visibility is judged relative to the page,
    // so it also works for the later pages, which are never shown. It reads prompt on each call
    // and so follows whichever page is current.
    auto visible = [this](const char* name) {
        QWidget* w = prompt->findChild<QWidget*>(name);
        return w && w->isVisibleTo(prompt);
    };
    EXPECT_TRUE(visible("promptLoading"));
    EXPECT_FALSE(visible("promptError"));
    server.release(Reply::json(QJsonObject { { "prompt", "You are Dorvo.\nBe kind." } }));
    ASSERT_TRUE(waitUntil([&] { return visible("promptCard"); }));
    auto* text = prompt->findChild<QTextEdit*>("promptText");
    EXPECT_EQ(text->toPlainText(), "You are Dorvo.\nBe kind.");
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    delete prompt.data();

    struct Case {
        QJsonValue value;
        bool error;
    };
    // A prompt that is not text reads as none, not as a failure.
    const Case table[] = { { QJsonValue(""), false }, { QJsonValue(42), false }, { QJsonValue(), false } };
    for (const Case& c : table) {
        server.on("GET", "/api/persona/prompt").reply(Reply::json(QJsonObject { { "prompt", c.value } }));
        prompt = new PromptScreen(&window);
        ASSERT_TRUE(waitUntil([&] { return visible("promptCard") || visible("promptError"); }));
        EXPECT_EQ(visible("promptError"), c.error) << c.value.toVariant().toString().toStdString();
        if (!c.error)
            EXPECT_EQ(prompt->findChild<QTextEdit*>("promptText")->toPlainText(), "");
        delete prompt.data();
    }

    // Closed while the read hangs.
    server.on("GET", "/api/persona/prompt").reply(Reply::hold());
    prompt = new PromptScreen(&window);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    // The page is destroyed before its answer is released. There is nothing left to compare, so
    // the test passes if the late reply arrives during settle() without a crash.
    delete prompt.data();
    server.release(Reply::json(QJsonObject { { "prompt", "late" } }));
    settle();
}

} // namespace

/*
 * Runs the Persona singleton against a local fixture server, a fake vault that holds the session
 * and, where texts are pushed, a fake widget host. Documents enter either directly through
 * _publish() or through load(), refresh(), save() and reset(); the tests then look at the getters,
 * the dataChanged signal, the copy on disk and the requests the server recorded. Persona, Api,
 * SovelSession, the host messenger and the support directory are shared by the whole process, so
 * the fixture resets them around each test and signs in as acc-1 first. The signed-in account
 * decides which disk copy is used, so tests that switch accounts call signIn() again.
 */
#include "api.h"
#include "base/app_paths.h"
#include "l10n/l10n.h"
#include "offline.h"
#include "persona.h"
#include "platform/host_channel.h"
#include "sovel_session.h"
#include "ui/assistant_name.h"
#include "ui/qt_texts.h"

#include "support/await.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QJsonDocument>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Malformed JSON gives an empty object instead of an error, so a typo in a test literal shows up
// as default values, not as a parse failure.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A stand-in for the host's "brisko/widget" channel that keeps every "setTexts" it gets.
struct FakeWidgetHost {
    // The two ends of one pair: this struct answers on host, and the test passes app to
    // HostChannel::setMessenger().
    kit::BinaryMessenger* host = nullptr;
    kit::BinaryMessenger* app = nullptr;
    std::unique_ptr<kit::MethodChannel> channel;
    QList<QVariantMap> pushes;
    // Makes each later call fail. The texts are recorded before this is looked at, so a refused
    // push still appears in pushes.
    bool refuse = false;

    explicit FakeWidgetHost(QObject* parent)
    {
        std::tie(host, app) = kit::BinaryMessenger::createPair(parent);
        channel = std::make_unique<kit::MethodChannel>(QStringLiteral("brisko/widget"), host);
        // The handler holds this, so the object has to stay where it was built for as long as the
        // channel can deliver calls.
        channel->setMethodCallHandler([this](const kit::MethodCall& call, kit::MethodResultPtr result) {
            if (call.method == QLatin1String("setTexts"))
                pushes.append(call.arguments.toMap());
            // Every call gets a result, whatever its method, so a caller awaiting the reply is not
            // left hanging.
            if (refuse)
                result->error(QStringLiteral("boom"), QStringLiteral("refused"));
            else
                result->success();
        });
    }
};

// Gives each test a fresh home, server and vault, with acc-1 signed in under tok-1 and Persona
// back at its default document. Tests rely on that default: Russian, masculine, preset "brisko",
// name "Dorvo".
class PersonaTest : public ::testing::Test {
public:
    void SetUp() override
    {
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        HostChannel::setMessenger(vault.app);
        Persona::instance().resetForTesting();
        // Registered before signIn(), so a session check made while restoring would find an
        // answer.
        server.on("GET", "/_native/session").reply(Reply::json(QJsonObject { { "ok", true } }));
        signIn(QStringLiteral("tok-1"), QStringLiteral("acc-1"));
    }
    void TearDown() override
    {
        // The messenger belongs to this fixture while HostChannel outlives it, so it is detached
        // before the members are destroyed.
        HostChannel::setMessenger(nullptr);
        Persona::instance().resetForTesting();
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        setAppSupportDirForTesting({});
    }

    // Puts a new record in the vault and lets SovelSession restore from it. It works on top of an
    // existing session too, which is how tests change accounts, even in the middle of a request.
    void signIn(const QString& token, const QString& account)
    {
        vault.record = FakeVault::sessionRecord(token, account);
        await(SovelSession::instance().restore());
        // A failed ASSERT leaves only this helper; the calling test carries on and is reported as
        // failed.
        ASSERT_EQ(SovelSession::instance().token(), token);
    }

    // Awaits the task and hands back what it threw, or null when it finished normally, so the
    // result can go straight into EXPECT_TRUE or EXPECT_FALSE. A value the task returns is
    // dropped.
    template <typename T> std::exception_ptr failureOf(QCoro::Task<T>&& task)
    {
        try {
            await(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Reads the disk directly, bypassing Persona. The account is appended as it is, so this
    // matches _cacheKey() only for names that need no percent-encoding, such as acc-1.
    static std::optional<CacheEntry> copyOf(const QString& account)
    {
        return await(DiskCache::read(QStringLiteral("/api/persona?account=") + account));
    }

    // Waits for the write to finish, so a load() that follows finds the copy. The key has the same
    // limit as in copyOf().
    static void seedCopy(const QString& account, const char* json)
    {
        await(DiskCache::write(QStringLiteral("/api/persona?account=") + account, parse(json)));
    }

    static Persona& persona() { return Persona::instance(); }

    TempHome home;
    FixtureServer server;
    // Declared before vault, which takes its address while being built, and therefore destroyed
    // after it.
    QObject owner;
    FakeVault vault { &owner };
};

TEST_F(PersonaTest, GettersReadLenientlyWithDefaultsForBadParts)
{
    struct Case {
        const char* what;
        // Null stands for Persona::defaultDocument().
        const char* document;
        const char* lang;
        // g comes from persona.gender and ug from user.gender: a document with only user.gender
        // "f" expects g "m" and ug "f".
        const char* g;
        const char* ug;
        const char* preset;
        const char* custom;
        const char* name;
    };
    // Each field falls back alone. The unknown language "fr" reads as "ru" while the name "Ava"
    // beside it is kept, and an unknown preset does not discard the custom text. Matching is
    // case-sensitive, so "EN" and "F" count as unknown.
    const Case cases[] = {
        { "default", nullptr, "ru", "m", "m", "brisko", "", "Dorvo" },
        { "unknown language", R"({"persona":{"lang":"fr","name":{"nom":"Ava"}}})", "ru", "m", "m", "brisko", "",
            "Ava" },
        { "no language", R"({"persona":{"gender":"f"}})", "ru", "f", "m", "brisko", "", "Dorvo" },
        { "code in capitals", R"({"persona":{"lang":"EN"}})", "ru", "m", "m", "brisko", "", "Dorvo" },
        { "english, upper-case gender", R"({"persona":{"lang":"en","gender":"F","preset":"calm"}})", "en", "m", "m",
            "calm", "", "Dorvo" },
        { "unknown preset, custom text",
            R"({"persona":{"lang":"uk","preset":"grumpy","custom":"Be terse"},"user":{"gender":"f"}})", "uk", "m", "f",
            "brisko", "Be terse", "Dorvo" },
        { "custom not a text", R"({"persona":{"lang":"de","preset":"custom","custom":5}})", "de", "m", "m", "custom",
            "", "Dorvo" },
        { "persona a text", R"({"persona":"oops","user":{"gender":"f"}})", "ru", "m", "f", "brisko", "", "Dorvo" },
        { "parts not objects", R"({"persona":[1],"user":3})", "ru", "m", "m", "brisko", "", "Dorvo" },
    };
    for (const Case& c : cases) {
        // Nothing is reset between rows, so a value left over from the previous document would
        // also fail here: the preset "calm" in one row must be "brisko" again in the next.
        persona()._publish(c.document ? parse(c.document) : Persona::defaultDocument());
        EXPECT_EQ(persona().lang(), QLatin1String(c.lang)) << c.what;
        // Only the language is compared, so the territory of the locale is left open.
        EXPECT_EQ(persona().locale().language(), QLocale(QLatin1String(c.lang)).language()) << c.what;
        EXPECT_EQ(persona().g(), QLatin1String(c.g)) << c.what;
        EXPECT_EQ(persona().ug(), QLatin1String(c.ug)) << c.what;
        EXPECT_EQ(persona().preset(), QLatin1String(c.preset)) << c.what;
        EXPECT_EQ(persona().custom(), QLatin1String(c.custom)) << c.what;
        EXPECT_EQ(persona().name(), QString::fromUtf8(c.name)) << c.what;
        // The texts follow the document's language.
        EXPECT_EQ(textLanguage(), QLatin1String(c.lang)) << c.what;
    }
    // A persona part that is not an object reads the default's names too.
    persona()._publish(parse(R"({"persona":"oops"})"));
    EXPECT_EQ(persona().names(), Persona::_cases(Persona::defaultDocument()["persona"].toObject()["name"]));
    // This document has no "user" part either, so the user's genitive comes from the default as
    // well.
    EXPECT_EQ(persona().userNames().value(u"gen"), QStringLiteral("Алексея"));
}

TEST_F(PersonaTest, NameInDeclinesOnlyInRussianAndNeverGivesAnEmptyName)
{
    struct Case {
        const char* lang;
        const char* name; // the "persona"."name" value
        const char* grammaticalCase;
        const char* expected;
    };
    // Outside Russian every requested case gives nom, so "dat" in English yields "Brisk" although
    // a dative is present. In Russian an empty or non-text form gives "Dorvo", not the document's
    // own nom. Without a usable nom, English gives "Dorvo" too, even when another form exists.
    const Case cases[] = {
        { "en", R"({"nom":"Brisk","dat":"Briskу"})", "dat", "Brisk" },
        { "de", R"({"nom":"Brisk","gen":"Brisks"})", "gen", "Brisk" },
        { "ru", R"({"nom":"Бриско","dat":""})", "dat", "Dorvo" },
        { "ru", R"({"nom":"Бриско","dat":"Бриско-дат"})", "dat", "Бриско-дат" },
        { "ru", R"({"nom":"Бриско","dat":7})", "dat", "Dorvo" },
        { "ru", R"("Бриско")", "nom", "Dorvo" },
        { "en", R"({"dat":"Brisk"})", "dat", "Dorvo" },
    };
    for (const Case& c : cases) {
        // QJsonDocument parses only an object or an array at the top level, so the value is
        // wrapped in an array and taken out again. That lets a row hold a bare text as the name.
        const QJsonValue name = QJsonDocument::fromJson(QByteArray("[") + c.name + "]").array().at(0);
        persona()._publish(QJsonObject { { "persona", QJsonObject { { "lang", c.lang }, { "name", name } } } });
        EXPECT_EQ(persona().nameIn(QLatin1String(c.grammaticalCase)), QString::fromUtf8(c.expected))
            << c.lang << ' ' << c.name << ' ' << c.grammaticalCase;
        // The UI kit asks through its own helper.
        EXPECT_EQ(assistantNameIn(QLatin1String(c.grammaticalCase)), QString::fromUtf8(c.expected));
    }
}

TEST_F(PersonaTest, NamesListTheSixCasesInOrderWithMissingFormsEmpty)
{
    persona()._publish(parse(R"({"persona":{"name":{"nom":"Н","gen":"Г","dat":"Д","acc":"А","pre":"П","x":"?"}}})"));
    // The slots run nom, gen, dat, acc, ins, pre, whatever the order in the document. The missing
    // "ins" leaves slot 4 empty instead of moving "pre" up from slot 5, and the unknown key "x" is
    // dropped.
    const NameCases names = persona().names();
    const std::array<QString, 6> expected { "Н", "Г", "Д", "А", "", "П" };
    EXPECT_EQ(names.forms, expected);
    EXPECT_EQ(names.value(u"ins"), QString());
    EXPECT_EQ(names.value(u"pre"), QStringLiteral("П"));
    EXPECT_EQ(names.toJson().value("acc").toString(), QStringLiteral("А"));
}

TEST_F(PersonaTest, LoadShowsOnlyTheSignedInAccountsCopy)
{
    // Both copies exist from the start, so a load() that ignored the account could pick the wrong
    // one.
    seedCopy("acc-1", R"({"persona":{"lang":"en","name":{"nom":"One"}}})");
    seedCopy("acc-2", R"({"persona":{"lang":"de","name":{"nom":"Two"}}})");
    QSignalSpy published(&persona(), &Persona::dataChanged);

    await(persona().load());
    EXPECT_EQ(persona().name(), QStringLiteral("One"));
    EXPECT_EQ(published.count(), 1);

    signIn(QStringLiteral("tok-2"), QStringLiteral("acc-2"));
    await(persona().load());
    EXPECT_EQ(persona().name(), QStringLiteral("Two"));
    EXPECT_EQ(persona().lang(), QStringLiteral("de"));

    // An account without a copy, and no session at all, leave the document alone.
    signIn(QStringLiteral("tok-3"), QStringLiteral("acc-3"));
    // With no copy for acc-3 the previous document stays and no signal is sent, which is why the
    // count below is still 2.
    await(persona().load());
    // Ends the session, after which there is no cache key and load() has nothing to look up.
    SovelSession::instance().reject(QStringLiteral("tok-3"));
    await(persona().load());
    EXPECT_EQ(persona().name(), QStringLiteral("Two"));
    EXPECT_EQ(published.count(), 2);
    // load() reads the disk alone: none of the four calls above reached the server.
    EXPECT_TRUE(server.requests("/api/persona").isEmpty());
}

TEST_F(PersonaTest, CopyKeyCarriesTheEncodedAccount)
{
    EXPECT_EQ(persona()._cacheKey(), QStringLiteral("/api/persona?account=acc-1"));
    signIn(QStringLiteral("tok-2"), QStringLiteral("a b/ç&x"));
    // The account is encoded as UTF-8 percent escapes: the space becomes %20, the slash %2F, ç its
    // two bytes %C3%A7 and the ampersand %26. Left raw, the ampersand would read as the start of
    // another query parameter.
    EXPECT_EQ(persona()._cacheKey(), QStringLiteral("/api/persona?account=a%20b%2F%C3%A7%26x"));
    SovelSession::instance().reject(QStringLiteral("tok-2"));
    EXPECT_FALSE(persona()._cacheKey());
}

TEST_F(PersonaTest, RefreshPublishesOnlyADocumentThatChanged)
{
    QSignalSpy published(&persona(), &Persona::dataChanged);

    // Persona already holds the default after the reset in SetUp(), so receiving an equal document
    // counts as no change.
    server.on("GET", "/api/persona").reply(Reply::json(Persona::defaultDocument()));
    await(persona().refresh());
    EXPECT_EQ(published.count(), 0);

    const QJsonObject english = parse(R"({"persona":{"lang":"en","name":{"nom":"Brisk"}},"extra":{"kept":true}})");
    server.on("GET", "/api/persona").reply(Reply::json(english));
    await(persona().refresh());
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(persona().data(), english); // unknown keys stay as received
    EXPECT_EQ(persona().lang(), QStringLiteral("en"));
    EXPECT_EQ(server.requests("/api/persona").last().header("authorization"), QByteArray("Bearer tok-1"));
    // The read keeps this account's copy on disk.
    ASSERT_TRUE(waitUntil([] { return copyOf("acc-1").has_value(); }));
    EXPECT_EQ(copyOf("acc-1")->data, english);

    // The same document again, even in another key order, tells no one.
    server.on("GET", "/api/persona")
        .reply(Reply::text(R"({"extra":{"kept":true},"persona":{"name":{"nom":"Brisk"},"lang":"en"}})"));
    // QJsonObject compares by keys and values, so the rearranged text parses to an equal document.
    await(persona().refresh());
    EXPECT_EQ(published.count(), 1);
}

TEST_F(PersonaTest, RefreshSwallowsFailuresAndDropsAnotherAccountsAnswer)
{
    QSignalSpy published(&persona(), &Persona::dataChanged);
    server.on("GET", "/api/persona").reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    // A 500 answer ends inside refresh(): the caller sees no exception and the current document
    // stays.
    EXPECT_FALSE(failureOf(persona().refresh()));
    EXPECT_EQ(published.count(), 0);

    server.on("GET", "/api/persona").reply(Reply::hold());
    auto task = persona().refresh();
    // The request must have reached the server before the account changes; otherwise it might go
    // out under the new session and the test would prove nothing.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    signIn(QStringLiteral("tok-2"), QStringLiteral("acc-2"));
    // The answer belongs to acc-1's request but arrives while acc-2 is signed in. It would switch
    // the language to "en", so the "ru" below shows that it was dropped.
    server.release(Reply::json(parse(R"({"persona":{"lang":"en"}})")));
    EXPECT_FALSE(failureOf(std::move(task)));
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(persona().lang(), QStringLiteral("ru"));
}

TEST_F(PersonaTest, SaveKeepsAndPublishesTheServersDocument)
{
    QSignalSpy published(&persona(), &Persona::dataChanged);
    // Holds more than the request sends, so the checks can tell the server's answer from the
    // fragment posted.
    const QJsonObject full = parse(R"({"persona":{"lang":"es","gender":"f","preset":"humor"},"user":{"gender":"f"}})");
    server.on("POST", "/api/persona").reply(Reply::json(full));

    await(persona().save({ { "persona", QJsonObject { { "lang", "es" } } } }));
    // Only the changed part travels; the fragment is not merged with the current document before
    // sending.
    EXPECT_EQ(server.requests("/api/persona").last().json(), parse(R"({"persona":{"lang":"es"}})"));
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(persona().data(), full);
    EXPECT_EQ(persona().g(), QStringLiteral("f"));
    // Read without polling, unlike after refresh(): the copy has to be on disk by the time save()
    // completes.
    ASSERT_TRUE(copyOf("acc-1"));
    EXPECT_EQ(copyOf("acc-1")->data, full);
}

TEST_F(PersonaTest, SaveThatFailsOrOutlivesTheSessionChangesNothing)
{
    struct Case {
        const char* what;
        std::function<void(PersonaTest&)> during; // what happens while the request is out
        Reply answer;
        // True when the error must reach the caller. For the other rows the test does not check
        // whether save() throws, only that nothing changes.
        bool fails;
    };
    const Case cases[] = {
        { "server error", {}, Reply::json(QJsonObject { { "error", "bad" } }, 400), true },
        { "signed out", [](PersonaTest&) { SovelSession::instance().reject(QStringLiteral("tok-1")); },
            Reply::json(parse(R"({"persona":{"lang":"en"}})")), false },
        { "other account", [](PersonaTest& test) { test.signIn(QStringLiteral("tok-2"), QStringLiteral("acc-2")); },
            Reply::json(parse(R"({"persona":{"lang":"en"}})")), false },
    };
    for (const Case& c : cases) {
        // The previous row may have ended the session or left acc-2 signed in, so each row starts
        // again as acc-1.
        signIn(QStringLiteral("tok-1"), QStringLiteral("acc-1"));
        QSignalSpy published(&persona(), &Persona::dataChanged);
        server.on("POST", "/api/persona").reply(Reply::hold());
        auto task = persona().save({ { "persona", QJsonObject { { "lang", "en" } } } });
        // Holds the row's action back until the request is out, so that it falls between the
        // request and its answer.
        ASSERT_TRUE(waitUntil([this] { return server.held() == 1; })) << c.what;
        // The first row has no action, and calling an empty std::function would throw.
        if (c.during)
            c.during(*this);
        server.release(c.answer);
        const auto failure = failureOf(std::move(task));
        if (c.fails)
            EXPECT_TRUE(failure) << c.what;
        EXPECT_EQ(published.count(), 0) << c.what;
        EXPECT_EQ(persona().lang(), QStringLiteral("ru")) << c.what;
        // Both accounts are checked: a late answer must be stored neither for the account that
        // asked nor for the one signed in now.
        EXPECT_FALSE(copyOf("acc-1")) << c.what;
        EXPECT_FALSE(copyOf("acc-2")) << c.what;
    }
}

TEST_F(PersonaTest, ResetKeepsOnlyTheLanguage)
{
    persona()._publish(parse(R"({"persona":{"lang":"de","gender":"f","preset":"calm","name":{"nom":"Ava"}},
        "user":{"gender":"f","name":{"nom":"Eva"}}})"));
    QSignalSpy published(&persona(), &Persona::dataChanged);
    // One signal covers the whole reset, and the returned document is the one now held: the
    // default with the language "de" carried over.
    const PersonaDocument document = persona().reset();
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(document, persona().data());
    EXPECT_EQ(persona().lang(), QStringLiteral("de"));
    EXPECT_EQ(persona().g(), QStringLiteral("m"));
    EXPECT_EQ(persona().ug(), QStringLiteral("m"));
    EXPECT_EQ(persona().preset(), QStringLiteral("brisko"));
    EXPECT_EQ(persona().name(), QStringLiteral("Dorvo"));
    EXPECT_EQ(persona().userNames(), Persona::_cases(Persona::defaultDocument()["user"].toObject()["name"]));
    // The default itself is untouched.
    EXPECT_EQ(Persona::defaultDocument()["persona"].toObject()["lang"].toString(), QStringLiteral("ru"));
}

TEST_F(PersonaTest, QtsOwnWordsFollowThePersonasLanguage)
{
    // Looks the word up the way Qt's own dialogs do. With no translation installed, translate()
    // returns the source text, "Cancel".
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    persona()._publish(parse(R"({"persona":{"lang":"de"}})"));
    EXPECT_EQ(qtTextsLanguage(), QStringLiteral("de"));
    EXPECT_EQ(cancel(), QStringLiteral("Abbrechen"));
    persona()._publish(parse(R"({"persona":{"lang":"ru"}})"));
    EXPECT_EQ(cancel(), QStringLiteral("Отмена"));
    // English is the source language and needs no translation. The plain "Cancel" also shows that
    // the German and Russian translators are gone and not merely covered by a newer one.
    persona()._publish(parse(R"({"persona":{"lang":"en"}})"));
    EXPECT_EQ(qtTextsLanguage(), QString());
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
}

TEST_F(PersonaTest, ProposedCasesAndPromptReadLeniently)
{
    persona()._publish(parse(R"({"persona":{"lang":"uk"}})"));
    server.on("POST", "/api/persona/cases")
        .reply(Reply::json(parse(R"({"cases":{"nom":"Ліна","gen":"Ліни","dat":3,"acc":"Ліну","pre":"Ліні"}})")));
    // The missing "ins" and the numeric "dat" both come back as empty forms, so one bad entry does
    // not spoil the other four. The language in the request is taken from the current document,
    // here "uk".
    const NameCases cases = await(persona().proposeCases(QStringLiteral("Ліна"), QStringLiteral("f")));
    const std::array<QString, 6> expected { "Ліна", "Ліни", "", "Ліну", "", "Ліні" };
    EXPECT_EQ(cases.forms, expected);
    EXPECT_EQ(
        server.requests("/api/persona/cases").last().json(), parse(R"({"name":"Ліна","gender":"f","lang":"uk"})"));

    struct Case {
        QJsonObject answer;
        QString prompt;
    };
    // Only a text counts as a prompt. An object is not searched for a text inside it, and a number
    // is not converted.
    const Case prompts[] = {
        { parse(R"({"prompt":"Be brief"})"), QStringLiteral("Be brief") },
        { parse(R"({"prompt":null})"), QString() },
        { QJsonObject {}, QString() },
        { parse(R"({"prompt":42})"), QString() },
        { parse(R"({"prompt":{"text":"Be brief"}})"), QString() },
    };
    for (const Case& c : prompts) {
        server.on("GET", "/api/persona/prompt").reply(Reply::json(c.answer));
        EXPECT_EQ(await(persona().prompt()), c.prompt);
    }
    // The prompt is never kept for offline use.
    server.on("GET", "/api/persona/prompt").reply(Reply::status(500));
    // Unlike refresh(), prompt() passes the failure on, even though earlier calls in this test
    // succeeded.
    EXPECT_TRUE(failureOf(persona().prompt()));
}

TEST_F(PersonaTest, PushesEveryHostTextInThePersonasLanguage)
{
    FakeWidgetHost widget(&owner);
    // Replaces the vault's messenger from SetUp(), so calls to the host now arrive at widget.
    HostChannel::setMessenger(widget.app);
    // The complete set of ids. Keys are compared for equality in both languages, so a text added
    // to or removed from the push has to be changed here too.
    const QStringList ids {
        "channel_brisko",
        "channel_brisko_desc",
        "channel_quiet",
        "protocol_failed",
        "morning_title",
        "morning_text",
        "morning_up",
        "morning_snooze",
        "morning_photo",
        "channel_focus",
        "channel_focus_soft",
        "focus_title",
        "focus_left",
        "focus_paused",
        "focus_nudge",
        "focus_result_title",
        "focus_result_text",
        "focus_pause",
        "focus_resume",
        "focus_finish",
        "focus_yes",
        "focus_partial",
        "focus_no",
        "channel_lock",
        "channel_lock_desc",
        "lock_day_title",
        "bed_title",
        "bed_text",
        "sleep_title",
        "sleep_text",
        "channel_alarm",
        "channel_alarm_desc",
        "alarm_title",
        "alarm_text",
        "tile_listen",
        "say_to",
        "say_replied",
        "channel_wake",
        "channel_wake_hit",
        "wake_title",
        "wake_text",
        "wake_off",
        "channel_updates",
        "update_available",
        "update_available_text",
    };
    struct Case {
        const char* document;
        // A selection of texts to compare word for word; the remaining ids are checked only for
        // being present, filled in and free of stray placeholders.
        std::map<QString, QString> expected;
    };
    // The English name has odd dative and genitive forms that must not appear: "Talk to Brisk"
    // uses nom. The Russian row needs the dative in "say_to" and the genitive in the descriptions,
    // and the user's gender "f" selects "Встала". The wake phrase does not follow the name: it
    // stays "Brisko" for a persona called "Brisk".
    const Case cases[] = {
        { R"({"persona":{"lang":"en","name":{"nom":"Brisk","dat":"Briskdat","gen":"Briskgen"}}})",
            {
                { "channel_brisko", "Brisk" },
                { "morning_title", "Brisk" },
                { "focus_title", "Focus: %s" },
                { "focus_paused", "Paused · %d min left" },
                { "focus_nudge", "You're focusing on “%1$s”, %2$d min to go" },
                { "focus_result_text", "“%1$s” · %2$d min" },
                { "say_to", "Talk to Brisk" },
                { "alarm_title", "Brisk is waking you" },
                { "channel_alarm_desc", "Brisk's voice alarm" },
                { "channel_wake", "“Okay, Brisko”" },
                { "update_available", "Update available" },
            } },
        { R"({"persona":{"lang":"ru","name":{"nom":"Бриско","gen":"Бриско-р","dat":"Бриско-д"}},
              "user":{"gender":"f"}})",
            {
                { "channel_brisko", "Бриско" },
                { "channel_brisko_desc", "Напоминания и сообщения от Бриско-р" },
                { "channel_alarm_desc", "Голосовой будильник Бриско-р" },
                { "say_to", "Сказать Бриско-д" },
                { "tile_listen", "Бриско, слушай" },
                { "channel_wake_hit", "Бриско, слушай" },
                { "lock_day_title", "Бриско · сегодня" },
                { "focus_title", "Фокус: %s" },
                { "focus_nudge", "Ты в фокусе на «%1$s», ещё %2$d мин" },
                { "morning_up", "Встала" },
                { "morning_snooze", "Ещё 10 минут" },
                { "wake_title", "Жду «Окей, Бриско»" },
            } },
    };
    // Only these texts leave with printf-style markers still in them. A percent sign in any other
    // text, or none in one of these, fails the loop below.
    const QSet<QString> withPlaceholders { "focus_title", "focus_paused", "focus_nudge", "focus_result_text" };
    for (const Case& c : cases) {
        persona()._publish(parse(c.document));
        await(persona().pushNativeTexts());
        ASSERT_FALSE(widget.pushes.isEmpty());
        // Takes the latest push, so an earlier one would not disturb the row.
        const QVariantMap texts = widget.pushes.takeLast();
        QStringList keys = texts.keys();
        QStringList expectedIds = ids;
        keys.sort();
        expectedIds.sort();
        EXPECT_EQ(keys, expectedIds) << persona().lang().toStdString();
        for (const auto& [id, text] : c.expected)
            EXPECT_EQ(texts.value(id).toString(), text) << id.toStdString();
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            EXPECT_FALSE(it.value().toString().isEmpty()) << it.key().toStdString();
            EXPECT_EQ(it.value().toString().contains(u'%'), withPlaceholders.contains(it.key()))
                << it.key().toStdString();
        }
    }
}

// The first call goes over the vault's messenger from SetUp(), where no FakeWidgetHost is
// listening. The second reaches a host that answers with an error. Neither may throw to the
// caller.
TEST_F(PersonaTest, PushingTextsNeverFails)
{
    // No host at all, then a host that refuses.
    EXPECT_FALSE(failureOf(persona().pushNativeTexts()));
    FakeWidgetHost widget(&owner);
    widget.refuse = true;
    HostChannel::setMessenger(widget.app);
    EXPECT_FALSE(failureOf(persona().pushNativeTexts()));
    // The refused push did arrive, so the quiet result does not come from skipping the call.
    EXPECT_EQ(widget.pushes.size(), 1);
}

// A view that re-reads its text when the language changes, as every screen does.
class NotesTitle : public QLabel {
public:
    NotesTitle() { setText(t()->workspaceNotes()); }

protected:
    // Sets the text again on LanguageChange and then passes each event on, so that QLabel still
    // does its own handling.
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            setText(t()->workspaceNotes());
        QLabel::changeEvent(event);
    }
};

TEST_F(PersonaTest, LanguageChangeRetextsVisibleViewsAndKeepsTheirState)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Adding the widgets to the layout makes window their parent, so they are deleted with it.
    auto* title = new NotesTitle;
    auto* field = new QLineEdit;
    layout->addWidget(title);
    layout->addWidget(field);
    window.show();
    field->setFocus();
    field->setText(QStringLiteral("half-ty"));
    // Puts the cursor between "half" and "-ty". If the language change rebuilt the field or set
    // its text again, this position would be lost.
    field->setCursorPosition(4);
    EXPECT_EQ(title->text(), QStringLiteral("Заметки"));

    server.on("GET", "/api/persona").reply(Reply::json(parse(R"({"persona":{"lang":"en"}})")));
    await(persona().refresh());
    // Checked right after the await, so the view must already have its new text when refresh()
    // completes.
    EXPECT_EQ(title->text(), QStringLiteral("Notes"));
    EXPECT_EQ(field->text(), QStringLiteral("half-ty"));
    EXPECT_EQ(field->cursorPosition(), 4);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.locale().language(), QLocale::English);
    // The field has no locale of its own and takes it from window.
    EXPECT_EQ(field->locale().language(), QLocale::English);
    // A default-constructed QLocale is the application's default, so that has to change along with
    // the widgets.
    EXPECT_EQ(QLocale().language(), QLocale::English);

    // Signing out resets the names but keeps the language: the view stays in English.
    persona().reset();
    EXPECT_EQ(title->text(), QStringLiteral("Notes"));
    persona()._publish(parse(R"({"persona":{"lang":"uk"}})"));
    EXPECT_EQ(title->text(), QStringLiteral("Нотатки"));
    EXPECT_EQ(field->text(), QStringLiteral("half-ty"));
}

} // namespace

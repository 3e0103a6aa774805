// What the alarm says: the chain from today's phrase down to the localised text, the reply kept on
// disk, and malformed entries that count as missing instead of stopping the alarm.
#include "alarm_ctl.h"
#include "alarm_texts.h"
#include "base/app_paths.h"
#include "l10n/l10n.h"
#include "persona.h"

#include "support/signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Text that does not parse, or is not an object, gives an empty object with no error, so a slip in
// a fixture below shows up as missing entries.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A line whose second member has no value, as an entry gets when its phonemes are missing or are
// not an array.
Line plain(const QString& text)
{
    return { text, std::nullopt };
}

class AlarmTextsTest : public SignedInTest {
protected:
    // The persona is one shared object, so a name published by an earlier test would otherwise end
    // up in the localised texts here.
    void SetUp() override
    {
        SignedInTest::SetUp();
        // 2025-03-10 is the date the replies meant as today's carry. Move it and their phrases
        // count as old, so the chain falls through to the fallbacks.
        AlarmCtl::setClock([] { return QDateTime(QDate(2025, 3, 10), QTime(6, 30)); });
        Persona::instance().resetForTesting();
    }
    // The clock, the asset path and the persona are set through static calls and outlive the
    // fixture, so they are put back here, before the base class takes down its own part.
    void TearDown() override
    {
        AlarmCtl::setClock({});
        AlarmTexts::setOfflineAssetForTesting({});
        Persona::instance().resetForTesting();
        SignedInTest::TearDown();
    }
    // Works on a copy and publishes it whole. The insert replaces the entire "user" object, so
    // fields set there earlier, such as a gender, are gone afterwards.
    void userNamed(const QString& name)
    {
        PersonaDocument document = Persona::instance().data();
        document.insert("user", QJsonObject { { "name", QJsonObject { { "nom", name } } } });
        Persona::instance()._publish(document);
    }
};

TEST_F(AlarmTextsTest, LineReadsOnlyATextWithWholeNumberPhonemes)
{
    struct Case {
        const char* json;
        std::optional<Line> line;
    };
    // Phonemes that are no array are ignored and the text is kept, but one bad item inside an
    // array discards the whole line: [[1,"a"]] gives nothing, not [[1]], and 1.5 is not rounded.
    // An empty inner list stays in its place, so [[1,2],[],[3]] still has three lists.
    const Case cases[] = {
        { R"({"v":{"text":"Hi"}})", plain("Hi") },
        { R"({"v":{"text":"Hi","phonemes":[[1,2],[],[3]]}})",
            Line { "Hi", QList<QList<qint64>> { { 1, 2 }, {}, { 3 } } } },
        { R"({"v":{"text":"Hi","phonemes":"x"}})", plain("Hi") },
        { R"({"v":{"text":5}})", std::nullopt },
        { R"({"v":"Hi"})", std::nullopt },
        { R"({"v":{"text":"Hi","phonemes":[[1,"a"]]}})", std::nullopt },
        { R"({"v":{"text":"Hi","phonemes":[1]}})", std::nullopt },
        { R"({"v":{"text":"Hi","phonemes":[[1.5]]}})", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Line::from(json(c.json).value("v")), c.line) << c.json;
}

TEST_F(AlarmTextsTest, PhraseAndNudgeFollowTheirChains)
{
    // The app's own texts are set to Russian while the cases ask for "en" and "uk", so the
    // localised endings prove that the language argument decides, not this setting.
    setTextLanguage(QStringLiteral("ru"));
    userNamed(QStringLiteral("Anna"));
    const QJsonObject offline = json(R"({"fallback":{"en":{"text":"offline en"}},"nudge":{"en":{"text":"nudge en"}}})");
    const QJsonObject yesterday = json(R"({"date":"2025-03-09","phrase":{"en":{"text":"old"}},
        "fallback":{"en":{"text":"server fallback"}},"nudge":{"en":{"text":"server nudge"}}})");
    const QJsonObject today = json(R"({"date":"2025-03-10","phrase":{"ru":{"text":"утро"},"en":{"text":"today"}}})");
    const QJsonObject ruOnly = json(R"({"date":"2025-03-10","phrase":{"ru":{"text":"утро"}}})");
    const QJsonObject numberText
        = json(R"({"date":"2025-03-10","phrase":{"en":{"text":7}},"nudge":{"en":{"text":7}}})");
    const QJsonObject malformed
        = json(R"({"date":"2025-03-10","phrase":"x","fallback":[1],"nudge":{"en":{"text":"n","phonemes":[[1,"a"]]}}})");
    const QJsonObject badPhonemes = json(R"({"date":"2025-03-10","phrase":{"en":{"text":"p","phonemes":[[1,"a"]]}},
        "fallback":{"en":{"text":"server fallback"}}})");

    struct Case {
        const char* name;
        std::optional<QJsonObject> reply;
        QJsonObject offline;
        QString lang;
        QString phrase;
        QString nudge;
    };
    const auto en = lookupAppLocalizations(u"en");
    const auto uk = lookupAppLocalizations(u"uk");
    // The phrase comes from the reply if it is dated today and has the language, then from the
    // reply's fallback, then the asset's, then the localised text. With the clock at 2025-03-10,
    // the reply of 2025-03-09 loses its phrase "old" but its "server fallback" still beats
    // "offline en". The nudge skips the date check: reply, asset, localised text.
    const Case cases[] = {
        { "today's phrase", today, offline, "en", "today", "nudge en" },
        { "yesterday's reply: its fallback, and its nudge still", yesterday, offline, "en", "server fallback",
            "server nudge" },
        { "a phrase for ru only, asked for en", ruOnly, offline, "en", "offline en", "nudge en" },
        { "a text that is a number counts as absent", numberText, offline, "en", "offline en", "nudge en" },
        { "no reply", std::nullopt, offline, "en", "offline en", "nudge en" },
        { "no reply and no asset entry, in the voice's language", std::nullopt, offline, "uk",
            uk->alarmOfflineFallback("Anna"), uk->alarmOfflineNudge("Anna") },
        { "malformed entries go on down the chain", malformed, offline, "en", "offline en", "nudge en" },
        { "malformed phonemes in today's phrase", badPhonemes, offline, "en", "server fallback", "nudge en" },
        { "an asset without its maps", std::nullopt, json(R"({"fallback":"x","nudge":[1]})"), "en",
            en->alarmOfflineFallback("Anna"), en->alarmOfflineNudge("Anna") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AlarmTexts::phrase(c.reply, c.offline, c.lang), plain(c.phrase)) << c.name;
        EXPECT_EQ(AlarmTexts::nudge(c.reply, c.offline, c.lang), plain(c.nudge)) << c.name;
    }

    // Without a user name its place stays empty.
    PersonaDocument nameless = Persona::instance().data();
    // Replaces the user object with one that has a gender but no name; the empty reply and asset
    // below then lead straight to the localised text.
    nameless.insert("user", QJsonObject { { "gender", "m" } });
    Persona::instance()._publish(nameless);
    EXPECT_EQ(AlarmTexts::phrase(std::nullopt, {}, "en").text, en->alarmOfflineFallback(QString()));
    EXPECT_EQ(AlarmTexts::phrase(std::nullopt, {}, "en").text.left(15), QStringLiteral("Good morning, ."));
}

TEST_F(AlarmTextsTest, TodayIsTheDevicesLocalDate)
{
    EXPECT_EQ(AlarmTexts::today(), QStringLiteral("2025-03-10"));
    // One second before the year ends: a date taken in UTC would already be 2026-01-01 on a device
    // west of Greenwich.
    AlarmCtl::setClock([] { return QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)); });
    EXPECT_EQ(AlarmTexts::today(), QStringLiteral("2025-12-31"));
}

TEST_F(AlarmTextsTest, FetchKeepsTheReplyAndCachedReadsItBack)
{
    EXPECT_FALSE(AlarmTexts::cached()) << "no file yet";
    // "photo" plays no part in the texts, yet it must survive, because the reply is kept whole.
    const QJsonObject reply = json(R"({"date":"2025-03-10","phrase":{"en":{"text":"hi"}},"photo":true})");
    server.on("GET", "/api/alarm").reply(Reply::json(reply));
    EXPECT_EQ(await(AlarmTexts::fetch()), reply);
    EXPECT_EQ(AlarmTexts::cached(), reply);

    // A failure with no disk copy of the client goes to the caller; the kept reply stays.
    Api::instance().resetForTesting();
    // A fresh directory hides any copy the client made of the first reply; with that copy in reach
    // the 500 would be answered from disk and never get to the caller.
    setAppSupportDirForTesting(home.path() + QStringLiteral("/other"));
    server.on("GET", "/api/alarm").reply(Reply::status(500));
    EXPECT_TRUE(apiError(failureOf(AlarmTexts::fetch())));

    // A slow server is cut at the timeout the caller gives.
    server.on("GET", "/api/alarm").reply(Reply::json(reply).after(3000));
    EXPECT_TRUE(failureOf(AlarmTexts::fetch(200ms)));

    // A document cut short, valid JSON that is not an object, and an empty file each read as no
    // reply at all.
    for (const QByteArray& broken : { QByteArray("{\"date\":"), QByteArray("[1,2]"), QByteArray() }) {
        QFile file(AlarmTexts::_cacheFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
        // Closing flushes the buffered bytes, so cached() reads the broken content and not a file
        // still being written.
        file.close();
        EXPECT_FALSE(AlarmTexts::cached()) << broken.constData();
    }
}

TEST_F(AlarmTextsTest, TheOfflineAssetHasAFallbackAndANudgeForEveryLanguage)
{
    const QJsonObject offline = AlarmTexts::offline();
    for (const char* lang : { "de", "en", "es", "ru", "uk" }) {
        for (const char* kind : { "fallback", "nudge" }) {
            const std::optional<Line> line = Line::from(offline.value(kind).toObject().value(lang));
            // Stops here on a missing entry, since the next check dereferences the line.
            ASSERT_TRUE(line) << kind << " " << lang;
            EXPECT_FALSE(line->text.isEmpty()) << kind << " " << lang;
        }
    }
    // An asset that cannot be read throws; it is not taken for an empty one, which would quietly
    // pass on to the localised texts.
    AlarmTexts::setOfflineAssetForTesting(home.path() + QStringLiteral("/missing.json"));
    EXPECT_ANY_THROW(AlarmTexts::offline());
}

} // namespace

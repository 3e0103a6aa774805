// The limit card against the fixture server: its two reads, the windows, the hint and its switch,
// today's groups and the week's tokens, the way to the statistics page, and how the settings page
// keeps or renews the card. Also the small usage texts the card shares with the chat and the page.
#include "appearance.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "prefs.h"
#include "screens/limits_card.h"
#include "screens/settings.h"
#include "screens/sovel_profile.h"
#include "screens/usage_screen.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/page_navigator.h"
#include "ui/surfaces.h"
#include "usage_texts.h"

#include "app/features/today/home_fixture.h"

#include "support/memory_store.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>

using namespace testsupport;

namespace {

const QString kUsage = QStringLiteral("/api/usage");
const QString kAnalytics = QStringLiteral("/api/usage/analytics");

// Samples the bar one pixel in from the left end of the fill, at mid-height. A fill narrower than
// one pixel gives an invalid colour, as there is nothing to sample.
QColor fillOf(Bar* bar)
{
    const QImage image = bar->grab().toImage();
    const QRectF fill = bar->fillRect();
    if (fill.width() < 1)
        return {};
    return image.pixelColor(int(fill.left() + 1), image.height() / 2);
}

// An undefined argument leaves its key out altogether, while a null or a value of the wrong type
// is written as it is. The tests use this to tell a missing figure from a malformed one.
QJsonObject windowOf(QJsonValue used, QJsonValue resets = QJsonValue::Undefined)
{
    QJsonObject w;
    if (!used.isUndefined())
        w.insert("used_percent", used);
    if (!resets.isUndefined())
        w.insert("resets_at", resets);
    return w;
}

QJsonObject kind(double runs, double input, double output)
{
    return { { "runs", runs }, { "input", input }, { "output", output } };
}

// Shows the card against canned replies and plays the settings server itself: `settings` is the
// stored document, and a POST changes it. Preferences and appearance share one memory store, which
// TearDown takes out of both before the base class cleans up.
class LimitsCardTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        AppPrefs::instance().resetForTesting();
        AppPrefs::instance().setStore(store);
        AppAppearance::instance().setStore(store);
        settings = QJsonObject { { "current", QJsonObject { { "model", "m-1" }, { "service_model", "same" } } } };
        // Merges the posted keys into "current" and answers with the whole document, so later
        // replies contain the change. toObject() returns a copy, which is why the edited object
        // has to be inserted back.
        server.on("POST", "/api/settings").handle([this](const Request& request) {
            QJsonObject current = settings.value("current").toObject();
            const QJsonObject body = request.json();
            for (auto it = body.begin(); it != body.end(); ++it)
                current.insert(it.key(), it.value());
            settings.insert("current", current);
            return Reply::json(settings);
        });
    }
    void TearDown() override
    {
        AppPrefs::instance().resetForTesting();
        AppAppearance::instance().setStore(nullptr);
        HomeTestBase::TearDown();
    }

    // A card shown with these answers, after both reads.
    LimitsCard* card(const QJsonObject& usage, const QJsonObject& analytics = {})
    {
        return cardFrom(Reply::json(usage), analytics);
    }
    // Takes the usage answer as a ready reply, so that a test can also send raw text. It returns
    // once this card's reads are answered and laid out.
    LimitsCard* cardFrom(const Reply& usage, const QJsonObject& analytics = {})
    {
        server.on("GET", kUsage).reply(usage);
        server.on("GET", kAnalytics).reply(Reply::json(analytics));
        // The server's record covers all cards of a test. Waiting for more than this number keeps
        // an earlier card's request from ending the wait.
        const qsizetype before = server.requests(kAnalytics).size();
        LimitsCard* view = mount(new LimitsCard, 520);
        // A counted request has only been received. The card's own analytics() shows that the
        // answer has come back too.
        EXPECT_TRUE(waitUntil([&] { return server.requests(kAnalytics).size() > before && view->analytics(); }));
        settle();
        return view;
    }

    static QString textOf(QWidget* root, const QString& name)
    {
        for (StyledText* text : root->findChildren<StyledText*>(name))
            if (text->isVisibleTo(root))
                return text->text();
        return QStringLiteral("<none>");
    }

    // The path takes reads as well as writes, so the method has to be checked.
    int posts() const
    {
        int n = 0;
        for (const Request& r : server.requests("/api/settings"))
            n += r.method == "POST";
        return n;
    }

    QJsonObject settings;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

TEST_F(LimitsCardTest, SharedTexts)
{
    struct Name {
        const char* id;
        const char* name;
    } names[] = { { "a-b-tirsa", "Tirsa" }, { "vek", "Vek" }, { "x-", "x-" }, { "", "" }, { "-pelko", "Pelko" } };
    // The name is the part after the last dash with a capital letter: "a-b-tirsa" gives "Tirsa".
    // If nothing follows the dash, as in "x-", the id is shown unchanged.
    for (const Name& n : names)
        EXPECT_EQ(modelName(n.id), n.name) << n.id;

    struct Group {
        const char* kind;
        const char* group;
    } groups[] = { { "mech_x", "night" }, { "growth", "night" }, { "memory", "night" }, { "night", "night" },
        { "chat", "chat" }, { "sync", "sync" }, { "checkin", "checkin" }, { "telegram", "telegram" },
        { "life", "life" }, { "translate", "service" }, { "", "service" }, { "mech", "service" } };
    // The prefix counts with its underscore: "mech_x" belongs to the night, while plain "mech" is
    // an unknown kind and goes to service, as does an empty one.
    for (const Group& g : groups)
        EXPECT_EQ(usageGroup(g.kind), g.group) << g.kind;

    const auto texts = t();
    struct Hint {
        QJsonObject hint;
        QString text;
    } hints[] = {
        { { { "code", "week_low_service" }, { "model", "a-b-tirsa" } }, texts->limitsHintWeekService("Tirsa") },
        { { { "code", "week_low" }, { "model", "vek" } }, texts->limitsHintWeek("Vek") },
        { { { "code", "five_hours_low" }, { "model", "vek" } }, texts->limitsHintFive("Vek") },
        { { { "code", "WEEK_LOW" }, { "model", "vek" } }, texts->limitsHintReached() },
        { {}, texts->limitsHintReached() },
    };
    // Codes are compared with their case. "WEEK_LOW" is unknown and gets the general text, the
    // same as a hint without a code.
    for (const Hint& h : hints)
        EXPECT_EQ(limitsHintText(h.hint), h.text) << h.hint.value("code").toString().toStdString();

    const QDateTime now = QDateTime::currentDateTime();
    const double later = double(now.toSecsSinceEpoch() + 3600);
    // When both figures are there, the time of running out wins over the share at the reset.
    EXPECT_EQ(usageForecast(QJsonObject { { "used", 10 }, { "runs_out_at", later }, { "at_reset", 50 } }, now),
        texts->usageRunsOut(usageResetText(later, now)));
    EXPECT_EQ(usageForecast(QJsonObject { { "used", 10 }, { "at_reset", 87.6 } }, now), texts->usageEnough("88"));
    EXPECT_EQ(usageForecast(QJsonObject { { "used", 10 } }, now), std::nullopt);
    // Without "used" there is no forecast, even if the share at the reset is known.
    EXPECT_EQ(usageForecast(QJsonObject { { "at_reset", 87.6 } }, now), std::nullopt);
    EXPECT_EQ(usageForecast(QJsonValue(), now), std::nullopt);

    // Thousands: one decimal below ten, whole from ten, in the language's pattern.
    struct Tokens {
        const char* lang;
        double tokens;
        const char* shown;
    } counts[] = { { "en", 2400, "2.4" }, { "en", 15000, "15" }, { "en", 9960, "10" }, { "en", 9940, "9.9" },
        { "en", 0, "0.0" }, { "ru", 2400, "2,4" }, { "ru", 15000, "15" } };
    // The choice between one decimal and none follows the rounded value: 9,960 is 9.96 and becomes
    // "10", not "10.0", while 9,940 stays "9.9".
    for (const Tokens& c : counts) {
        setTextLanguage(QString::fromLatin1(c.lang));
        EXPECT_EQ(usageThousands(c.tokens), c.shown) << c.lang << " " << c.tokens;
    }
    setTextLanguage("en");
    EXPECT_EQ(t()->limitsTokens(usageThousands(2400)), "2.4k tokens");
    setTextLanguage("ru");
    EXPECT_EQ(t()->limitsTokens(usageThousands(15000)), "15 тыс. токенов");
    setTextLanguage("en");
}

TEST_F(LimitsCardTest, WindowRows)
{
    const QDateTime now = QDateTime::currentDateTime();
    // One hour ahead is well below the limit of 20 hours, so the expected status needs the time
    // alone, without a weekday.
    const double reset = double(now.toSecsSinceEpoch() + 3600);
    const QString at = QDateTime::fromSecsSinceEpoch(qint64(reset)).toString("HH:mm");
    struct Case {
        QJsonValue used;
        QString status;
        double fill;
        QColor AppTokens::*colour;
    } cases[] = {
        { 57.4, t()->limitsLeft("43", at), 0.43, &AppTokens::teal },
        { 120, t()->limitsLeft("0", at), 0, nullptr },
        { -5, t()->limitsLeft("100", at), 1, &AppTokens::teal },
        { 81, t()->limitsLeft("19", at), 0.19, &AppTokens::amber },
        { 80, t()->limitsLeft("20", at), 0.2, &AppTokens::teal },
        { "much", t()->limitsUnknown(), 0, nullptr },
        { QJsonValue::Undefined, t()->limitsUnknown(), 0, nullptr },
    };
    // The bar follows the rounded figure in the text: 57.4 used leaves 42.6, shown as 43 and
    // filled to 0.43. Values outside the range are clamped, so 120 leaves 0 and -5 leaves 100. At
    // 20 left the bar is still teal and at 19 it is amber. A figure that is text or missing gives
    // the unknown status and an empty bar.
    for (const Case& c : cases) {
        LimitsCard* view = card({ { "limits", QJsonObject { { "primary", windowOf(c.used, reset) } } } });
        QWidget* five = view->findChild<QWidget*>("limitsFive");
        ASSERT_TRUE(five);
        EXPECT_EQ(textOf(five, "windowName"), t()->limitsFiveHours());
        EXPECT_EQ(textOf(five, "windowStatus"), c.status) << c.used.toVariant().toString().toStdString();
        Bar* bar = five->findChild<Bar*>("windowBar");
        EXPECT_NEAR(bar->fillFraction(), c.fill, 1e-9) << c.status.toStdString();
        // The rows without a colour have an empty bar, so there is no pixel to compare.
        if (c.colour)
            EXPECT_EQ(fillOf(bar).rgb(), (tokens(bar).*c.colour).rgb()) << c.status.toStdString();
        // Only "primary": the weekly row is there all the same, unknown.
        EXPECT_EQ(textOf(view->findChild<QWidget*>("limitsWeek"), "windowStatus"), t()->limitsUnknown());
    }

    // Reset times: under 20 whole hours the time, from 20 the weekday too; a past one the time.
    struct Reset {
        qint64 ahead;
        const char* format;
    } resets[] = { { 19 * 3600 + 59 * 60, "HH:mm" }, { 20 * 3600 + 30, "ddd HH:mm" }, { -7200, "HH:mm" } };
    for (const Reset& r : resets) {
        // Taken anew for each case, as showing a card takes time. The extra 30 seconds in the
        // second case keep the reset at 20 whole hours when the card works out the distance; 19
        // hours 59 minutes still count as 19.
        const qint64 when = QDateTime::currentSecsSinceEpoch() + r.ahead;
        LimitsCard* view = card({ { "limits", QJsonObject { { "secondary", windowOf(50, double(when)) } } } });
        // The weekday is spelled in English on purpose, so the expected text does not follow the
        // locale of the machine.
        const QString expected = QLocale(QLocale::English).toString(QDateTime::fromSecsSinceEpoch(when), r.format);
        EXPECT_EQ(textOf(view->findChild<QWidget*>("limitsWeek"), "windowStatus"), t()->limitsLeft("50", expected))
            << r.ahead;
    }

    // No windows at all, and a card before any answer: the assistant's next reply brings numbers.
    LimitsCard* none = card({ { "limits", "none" } });
    EXPECT_EQ(textOf(none, "limitsNone"), t()->limitsNone(Persona::instance().nameIn("gen")));
    EXPECT_FALSE(none->findChild<QWidget*>("limitsFive"));
}

TEST_F(LimitsCardTest, TodayAndTheWeek)
{
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    const QJsonArray days {
        QJsonObject { { "date", today },
            { "kinds",
                QJsonObject { { "mech_x", kind(1, 1000, 200) }, { "growth", kind(2, 300, 100) },
                    { "memory", QJsonObject { { "runs", 1 }, { "input", 400 }, { "output", QJsonValue::Null } } },
                    { "chat", kind(5, 2000, 500) }, { "translate", kind(1, 100, 0) }, { "odd", "none" } } } },
        QJsonObject { { "date", yesterday }, { "kinds", QJsonObject { { "chat", kind(3, 10000, 2000) } } } },
        "not a day",
    };
    // The same days as the server writes them: today's kinds in an order of their own.
    const QByteArray written = QByteArray(R"({"days": [{"date": "TODAY", "kinds": {"mech_x": {"runs": 1, "input": 1000,
        "output": 200}, "growth": {"runs": 2, "input": 300, "output": 100}, "memory": {"runs": 1, "input": 400,
        "output": null}, "chat": {"runs": 5, "input": 2000, "output": 500}, "translate": {"runs": 1, "input": 100,
        "output": 0}, "odd": "none"}}, {"date": "YESTERDAY", "kinds": {"chat": {"runs": 3, "input": 10000,
        "output": 2000}}}, "not a day"]})")
                                   .replace("TODAY", today.toUtf8())
                                   .replace("YESTERDAY", yesterday.toUtf8());
    // Sent as raw text because QJsonObject sorts its keys: built from it, "chat" would come before
    // "mech_x" and the order checked below would be lost.
    LimitsCard* view = cardFrom(Reply::text(written, 200, "application/json"));
    EXPECT_EQ(textOf(view, "limitsToday"), t()->limitsToday());
    // Groups in the order their first kind comes.
    QStringList order;
    for (QWidget* group : view->findChildren<QWidget*>(QRegularExpression("^group-")))
        order << group->objectName();
    EXPECT_EQ(order, (QStringList { "group-night", "group-chat", "group-service" }));
    QWidget* night = view->findChild<QWidget*>("group-night");
    ASSERT_TRUE(night);
    // The night row adds up three kinds: 1 + 2 + 1 = 4 runs, and 1,200 + 400 + 400 = 2,000 tokens.
    // The null output of "memory" counts as 0.
    EXPECT_EQ(textOf(night, "groupLabel"), t()->usageNight() + " · 4×");
    EXPECT_EQ(textOf(night, "groupTokens"), t()->limitsTokens("2.0"));
    EXPECT_EQ(textOf(view->findChild<QWidget*>("group-chat"), "groupLabel"), t()->usageChat() + " · 5×");
    // An unknown kind and a kind without figures both land in the service row.
    QWidget* service = view->findChild<QWidget*>("group-service");
    ASSERT_TRUE(service);
    // One run and 100 tokens, all from "translate". The "odd" kind adds nothing, since its value
    // is not an object.
    EXPECT_EQ(textOf(service, "groupLabel"), t()->usageService() + " · 1×");
    EXPECT_EQ(textOf(service, "groupTokens"), t()->limitsTokens("0.1"));
    // Today's 2,000 + 2,500 + 100 and yesterday's 12,000 make 16,600, shown as 17. The entry that
    // is not an object is passed over.
    EXPECT_EQ(textOf(view, "limitsWeekTotal"), t()->limitsWeekTotal() + ": " + t()->limitsTokens("17"));

    // A newest day of yesterday: no Today block, yet the week counts it.
    LimitsCard* late = card({ { "days", QJsonArray { days[1] } } });
    EXPECT_EQ(textOf(late, "limitsToday"), "<none>");
    EXPECT_TRUE(late->findChildren<QWidget*>(QRegularExpression("^group-")).isEmpty());
    EXPECT_EQ(textOf(late, "limitsWeekTotal"), t()->limitsWeekTotal() + ": " + t()->limitsTokens("12"));
}

TEST_F(LimitsCardTest, HintSwitchesTheNamedSetting)
{
    struct Case {
        const char* code;
        const char* key;
    } cases[] = { { "week_low_service", "service_model" }, { "week_low", "model" }, { "five_hours_low", "model" } };
    for (const Case& c : cases) {
        const QJsonObject hint { { "code", c.code }, { "model", "a-b-tirsa" } };
        LimitsCard* view = card({ { "hint", hint } });
        EXPECT_EQ(textOf(view, "hintText"), limitsHintText(hint));
        auto* button = view->findChild<TextLink*>("hintSwitch");
        ASSERT_TRUE(button);
        // One number serves for both paths: a load reads each of them once, so their counts are
        // equal here.
        const qsizetype reads = server.requests(kUsage).size();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return server.requests(kAnalytics).size() > reads; })) << c.code;
        // The body holds a single key, chosen by the hint's code, so the switch leaves the other
        // model setting alone.
        EXPECT_EQ(server.requests("/api/settings").last().json(), QJsonObject({ { c.key, "a-b-tirsa" } }));
        EXPECT_EQ(server.requests(kUsage).size(), reads + 1) << "the card reads again after the switch";
    }

    // Without a model there is nothing to switch to.
    LimitsCard* plain = card({ { "hint", QJsonObject { { "code", "week_low" } } } });
    EXPECT_EQ(textOf(plain, "hintText"), t()->limitsHintWeek(""));
    EXPECT_FALSE(plain->findChild<TextLink*>("hintSwitch"));

    // A refused switch says nothing and reads nothing.
    server.on("POST", "/api/settings").reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    LimitsCard* refused = card({ { "hint", QJsonObject { { "code", "week_low" }, { "model", "vek" } } } });
    const int before = posts();
    const qsizetype reads = server.requests(kUsage).size();
    QTest::mouseClick(refused->findChild<TextLink*>("hintSwitch"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return posts() > before; }));
    // Nothing marks the absence of a read, so events are given two rounds in which an unwanted one
    // would show up in the count.
    settle();
    settle();
    EXPECT_EQ(server.requests(kUsage).size(), reads);
    EXPECT_EQ(toastText(), "");
    // The link stays after the refusal, so the switch can be tried again.
    EXPECT_TRUE(refused->findChild<TextLink*>("hintSwitch"));
}

TEST_F(LimitsCardTest, ForecastAndTheStatisticsPage)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Running out comes two hours before the reset, so the forecast names a time instead of saying
    // that the tokens are enough.
    const double out = double(now.toSecsSinceEpoch() + 30 * 3600);
    LimitsCard* view
        = card({}, { { "week", QJsonObject { { "used", 70 }, { "runs_out_at", out }, { "resets_at", out + 7200 } } } });
    EXPECT_EQ(textOf(view, "limitsForecast"), t()->usageRunsOut(usageResetText(out, now)));
    EXPECT_EQ(textOf(view, "limitsAdvice"), t()->limitsAdvice());
    EXPECT_EQ(server.requests(kUsage).first().query, "days=7");
    EXPECT_EQ(server.requests(kAnalytics).first().query, "days=7");

    // The card's button pushes the statistics page onto the navigator it sits in.
    server.on("GET", kAnalytics).reply(Reply::hold());
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    auto* inner = new LimitsCard;
    column->addWidget(inner);
    auto* navigator = mount(new PageNavigator(holder));
    QTest::mouseClick(inner->findChild<TextLink*>("usageOpenLink"), Qt::LeftButton);
    ASSERT_TRUE(qobject_cast<UsageScreen*>(navigator->top()));
    // At least one, not exactly one: the new card reads this path as well as the page it opens.
    ASSERT_TRUE(waitUntil([this] { return server.held() >= 1; }));
    // Closing while its read is held drops the answer.
    window.reset();
    settle();
    // release() answers one held request and returns false when none is left. The readers are
    // already destroyed, so the late answers must reach nobody.
    while (server.release(Reply::json(QJsonObject())))
        ;
    settle();
}

TEST_F(LimitsCardTest, AFailedReadKeepsWhatTheCardHad)
{
    // The three replies are used in order, one for each load: a failure, a window, and a failure
    // again.
    server.on("GET", kUsage)
        .reply(Reply::json(QJsonObject { { "error", "down" } }, 500))
        .reply(Reply::json(QJsonObject { { "limits", QJsonObject { { "primary", windowOf(10) } } } }))
        .reply(Reply::json(QJsonObject { { "error", "down" } }, 500));
    server.on("GET", kAnalytics).reply(Reply::json(QJsonObject { { "error", "down" } }, 500));
    LimitsCard* view = mount(new LimitsCard, 520);
    ASSERT_TRUE(waitUntil([this] { return server.requests(kAnalytics).size() == 1; }));
    settle();
    // With nothing read yet, a failure shows the text for missing windows instead of leaving the
    // card blank.
    EXPECT_NE(textOf(view, "limitsNone"), "<none>");
    await(view->load());
    settle();
    // The analytics read fails in this load too, which must not keep the usage figures from being
    // shown.
    EXPECT_TRUE(view->findChild<QWidget*>("limitsFive"));
    await(view->load());
    settle();
    EXPECT_TRUE(view->findChild<QWidget*>("limitsFive")) << "a later failure keeps the windows";
}

TEST_F(LimitsCardTest, DestroyedWhileTheReadIsHeld)
{
    server.on("GET", kUsage).reply(Reply::hold());
    mount(new LimitsCard);
    // The card is destroyed only after its read has reached the server, so an answer is certain to
    // come for a card that no longer exists.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    window.reset();
    settle();
    server.release(Reply::json(QJsonObject { { "limits", QJsonObject { { "primary", windowOf(1) } } } }));
    ASSERT_TRUE(waitUntil([this] { return server.held() == 0; }));
    settle();
    // There is no card left to check. The test passes if the late answer is handled without
    // touching the destroyed one.
    settle();
}

// The settings page keeps the card across rebuilds and makes a new one when a model changes; its
// profile row opens the profile page.
TEST_F(LimitsCardTest, SettingsPageKeepsOrRenewsTheCard)
{
    // The "limits" entry is what puts the card on the page. "chat_voice" sits in the same section,
    // so saving it changes the page without changing a model.
    settings = QJsonObject {
        { "sections", QJsonArray { QJsonObject { { "id", "models" } } } },
        { "registry",
            QJsonArray { QJsonObject { { "key", "limits" }, { "section", "models" }, { "type", "system" },
                             { "widget", "limits" } },
                QJsonObject { { "key", "chat_voice" }, { "section", "models" }, { "type", "bool" } } } },
        { "current", QJsonObject { { "model", "m-1" }, { "service_model", "same" }, { "chat_voice", false } } },
    };
    // Reads `settings` at the moment of each request, so a GET after a save returns the merged
    // document.
    server.on("GET", "/api/settings").handle([this](const Request&) { return Reply::json(settings); });
    server.on("GET", kUsage).reply(Reply::json(QJsonObject()));
    server.on("GET", kAnalytics).reply(Reply::json(QJsonObject()));
    // These two requests stay open during the test, so their answers cannot rebuild the page in
    // between. They are released at the end, after the window is gone.
    server.on("GET", "/api/persona").reply(Reply::hold());
    server.on("GET", "/_native/auth-methods").reply(Reply::hold());
    auto* screen = new SettingsScreen;
    auto* navigator = mount(new PageNavigator(screen));
    ASSERT_TRUE(waitUntil([&] { return screen->content()->findChild<LimitsCard*>(); }));
    // A QPointer becomes null when its card is deleted, so the checks below never follow a
    // dangling pointer.
    QPointer<LimitsCard> first = screen->content()->findChild<LimitsCard*>();
    ASSERT_TRUE(waitUntil([this] { return server.requests(kAnalytics).size() == 1; }));

    await(screen->save("chat_voice", true));
    settle();
    // The same object has to come through the rebuild, and the counts below show that it did not
    // read again.
    EXPECT_EQ(screen->content()->findChild<LimitsCard*>(), first.data());
    EXPECT_TRUE(first->isVisibleTo(screen));
    settle();
    EXPECT_EQ(server.requests(kUsage).size(), 1);
    EXPECT_EQ(server.requests(kAnalytics).size(), 1);

    // Either model setting must renew the card.
    for (const char* key : { "model", "service_model" }) {
        const qsizetype reads = server.requests(kAnalytics).size();
        await(screen->save(key, "other-" + QString::fromLatin1(key)));
        settle();
        auto* renewed = screen->content()->findChild<LimitsCard*>();
        ASSERT_TRUE(renewed);
        // If the page has already deleted the old card, `first` is null and any card differs from
        // it. The additional read below is what shows that a new card was made.
        EXPECT_NE(renewed, first.data()) << key;
        ASSERT_TRUE(waitUntil([&] { return server.requests(kAnalytics).size() == reads + 1; })) << key;
        EXPECT_EQ(server.requests(kUsage).size(), reads + 1) << key;
        // The next round, and the check after the loop, compare with the newest card.
        first = renewed;
    }
    EXPECT_TRUE(waitUntil([&] { return first && first->usage(); }));

    auto* profile = screen->content()->findChild<NavRow*>("profileRow");
    ASSERT_TRUE(profile);
    QTest::mouseClick(profile, Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<SovelProfileScreen*>(navigator->top()));
    // The screens are destroyed before the held replies go out, so the answers arrive with no page
    // to receive them.
    window.reset();
    settle();
    while (server.release(Reply::json(QJsonObject())))
        ;
    settle();
}

} // namespace

// The phone panel: which group a site, an app or a section counts for, how an app's own minutes cap
// what its sites and sections book, the averages over the days with data, and the card's lines.
#include "features/journal/time_phone.h"

#include "l10n/l10n.h"
#include "ui/layout.h"

#include "time_fixture.h"

using namespace testsupport;
using namespace TimePhone;

namespace {

// Thursday 12 March 2025, 15:00 on the device.
const QDateTime kNow(QDate(2025, 3, 12), QTime(15, 0));

QJsonObject site(const char* domain, double minutes)
{
    return QJsonObject { { "domain", domain }, { "minutes", minutes } };
}

QJsonObject app(const char* package, double minutes, const char* label = "")
{
    return QJsonObject { { "package", package }, { "minutes", minutes }, { "label", label } };
}

// A null name leaves the key out altogether, so a channel without a name is told apart from one
// whose name is an empty text.
QJsonObject section(const char* package, const char* kind, double minutes, const char* name = nullptr)
{
    QJsonObject s { { "app", package }, { "section", kind }, { "minutes", minutes } };
    if (name)
        s.insert("name", name);
    return s;
}

// The tests fill this by position: apps, sites, sections, videos, then the late minutes, so moving
// a field changes what their braces mean. The defaults let a case stop after the last part it
// needs.
struct DayParts {
    QList<QJsonObject> apps;
    QList<QJsonObject> sites = {};
    QList<QJsonObject> sections = {};
    QList<QJsonObject> videos = {};
    std::optional<double> late = {};
};

// The day is dated the given number of days before kNow: 3 gives 9 March 2025. The four lists are
// written even when empty, while late_minutes is left out unless the parts set it.
QJsonObject screenDay(int back, const DayParts& parts)
{
    auto list = [](const QList<QJsonObject>& items) {
        QJsonArray out;
        for (const QJsonObject& item : items)
            out.append(item);
        return out;
    };
    QJsonObject day { { "date", kNow.date().addDays(-back).toString(Qt::ISODate) }, { "apps", list(parts.apps) },
        { "sites", list(parts.sites) }, { "sections", list(parts.sections) }, { "videos", list(parts.videos) } };
    if (parts.late)
        day.insert("late_minutes", *parts.late);
    return day;
}

// A missing summary fails the test, but value_or still hands back an empty one, so the caller goes
// on without reading an absent value. The count is the length of the period in days.
Summary summaryOf(const QList<QJsonObject>& days, int count = 7)
{
    const std::optional<Summary> s = summarize(days, count, kNow);
    EXPECT_TRUE(s.has_value());
    return s.value_or(Summary {});
}

using Groups = std::array<int, 4>;
// The expected arrays follow this order: { 20, 40, 0, 0 } is 20 minutes of work and 40 of feed.
// The numbers are sums over the period, not daily averages.
Groups groupsOf(const Summary& s)
{
    return { s.group(u"work"), s.group(u"feed"), s.group(u"talk"), s.group(u"other") };
}

class TimePhoneTest : public TimeTestBase {
protected:
    // The time set for the panel outlives a test. Clearing it here also covers a test that an
    // ASSERT ended early.
    void TearDown() override
    {
        setNowForTesting(std::nullopt);
        TimeTestBase::TearDown();
    }
};

TEST_F(TimePhoneTest, SitesAppsAndSectionsFindTheirGroups)
{
    struct Site {
        const char* domain;
        const char* group;
    };
    for (const Site& c : {
             Site { "github.com", "work" }, // equal to a pattern
             Site { "docs.github.com", "work" }, // a subdomain of one
             Site { "m.youtube.co.uk", "feed" }, // "youtube." for every top-level domain
             Site { "translate.google.de", "work" }, // a service with its subdomain
             Site { "web.telegram.org", "talk" },
             Site { "studio.youtube.com", "work" }, // work and feed: work is asked first
             Site { "example.org", "other" },
         })
        EXPECT_EQ(_siteGroup(c.domain), c.group) << c.domain;

    EXPECT_EQ(_appGroup("com.github.android"), "work");
    EXPECT_EQ(_appGroup("com.instagram.android"), "feed");
    EXPECT_EQ(_appGroup("org.telegram.messenger"), "talk");
    EXPECT_EQ(_appGroup(kBrowser), "other");
    EXPECT_EQ(_sectionLabel("stories"), "stories");
    EXPECT_EQ(_sectionLabel("list"), "chat list");
    // The apps' own section names read the same in every language.
    const QString language = textLanguage();
    for (const char* lang : { "de", "en", "es", "ru", "uk" }) {
        setTextLanguage(lang);
        EXPECT_EQ(_sectionLabel("reels"), "Reels") << lang;
        EXPECT_EQ(_sectionLabel("shorts"), "Shorts") << lang;
    }
    // The language is shared by the whole program and the other tests compare English lines, so
    // the one found at the start is put back.
    setTextLanguage(language);
}

TEST_F(TimePhoneTest, TheAppsOwnTimeCapsItsSitesAndSections)
{
    struct Case {
        const char* name;
        DayParts day;
        Groups groups;
    };
    // In the first case the browser has 60 minutes: youtube.com takes its 40 as feed, github.com
    // gets the 20 that are left of its 50, and nothing remains for the browser's own group. In the
    // second, github.com takes 20 and the other 40 fall to "other".
    const Case cases[] = {
        { "sites beyond the browser's time, booked in their order",
            { { app(kBrowser, 60) }, { site("youtube.com", 40), site("github.com", 50) } }, { 20, 40, 0, 0 } },
        { "sites within it, the rest to the browser's own group", { { app(kBrowser, 60) }, { site("github.com", 20) } },
            { 20, 0, 0, 40 } },
        { "shorts of an app in no set",
            { { app("com.example.video", 30) }, {}, { section("com.example.video", "shorts", 30) } }, { 0, 30, 0, 0 } },
        { "an unknown kind counts as the app's own group",
            { { app("org.telegram.messenger", 25) }, {}, { section("org.telegram.messenger", "stories", 10) } },
            { 0, 0, 25, 0 } },
        { "sections of an app missing from the day add nothing",
            { { app("com.github.android", 10) }, {}, { section("org.telegram.messenger", "chat", 15) } },
            { 10, 0, 0, 0 } },
        { "sites without the browser add nothing", { { app("com.duolingo", 5) }, { site("youtube.com", 40) } },
            { 5, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        const Summary s = summaryOf({ screenDay(0, c.day) });
        EXPECT_EQ(groupsOf(s), c.groups) << c.name;
    }

    // The section still shows on its app's line; a channel without a name is no channel.
    const Summary s = summaryOf(
        { screenDay(0,
            { { app("com.github.android", 10) }, {},
                { section("org.telegram.messenger", "chat", 15), section("org.telegram.messenger", "channel", 9),
                    section("org.telegram.messenger", "channel", 6, "Daily Physics") } }) },
        1);
    // Both channel entries add to the section's time, 9 and 6 making 15 minutes, but just the
    // named one is listed in the line of channel names.
    PhonePanel panel(s, std::nullopt);
    EXPECT_TRUE(panel.lines().contains("Telegram: chats 15 min · channels 15 min"))
        << panel.lines().join(" | ").toStdString();
    EXPECT_TRUE(panel.lines().contains("Telegram channels: Daily Physics"));
}

TEST_F(TimePhoneTest, AveragesCountTheDaysWithDataAndCutFractions)
{
    // Two of the four days count. The week reaches from today to six days back, so the day seven
    // back stays out, and a date that cannot be read is skipped without failing the whole summary.
    const Summary s = summaryOf({
        screenDay(0,
            { { app("com.github.android", 60.9, "GitHub"), app("com.instagram.android", 12.9, "Instagram") },
                { site("github.com", 5) }, {}, { QJsonObject { { "channel", " Veritasium " }, { "minutes", 5 } } },
                30 }),
        screenDay(3, { { app("com.github.android", 40, "GitHub") } }),
        // Outside the week.
        screenDay(7, { { app("com.github.android", 500, "GitHub") } }),
        QJsonObject { { "date", "someday" } },
    });
    EXPECT_EQ(s.days, 2);
    EXPECT_EQ(s.late, 30);
    // Fractions go before the days are added: 60.9 becomes 60 and with the 40 of the other day
    // makes 100, and 12.9 becomes 12. The 5 minutes of github.com add nothing here, as the day has
    // no browser entry to book them from.
    EXPECT_EQ(groupsOf(s), (Groups { 100, 12, 0, 0 }));
    PhonePanel panel(s, std::nullopt);
    // The total of 112 minutes over two days with data gives 56. The rows divide the same way, and
    // the late 30 minutes become 15 although one of the days reports none.
    EXPECT_EQ(panel.headline(), "56 min");
    EXPECT_EQ(panel.rowTexts(),
        QStringList({ "Productive 50 min", "Feeds 6 min", "Chats 0 min", "The rest 0 min", "After 23:00 15 min" }));
    // 5 minutes of a site over two days is 2 a day: it shows; over seven days with data it would not.
    EXPECT_TRUE(panel.lines().contains("In Chrome: github.com 2 min")) << panel.lines().join(" | ").toStdString();
    EXPECT_TRUE(panel.lines().contains("On YouTube: Veritasium"));

    // Seven days that all have data, with the site and the channel on the first alone: 5 minutes
    // over 7 days is cut to 0, which drops the site's line.
    QList<QJsonObject> week;
    for (int back = 0; back < 7; ++back)
        week << screenDay(back,
            { { app(kBrowser, 1) }, back == 0 ? QList<QJsonObject> { site("github.com", 5) } : QList<QJsonObject> {},
                {},
                back == 0 ? QList<QJsonObject> { QJsonObject { { "channel", "Kurzgesagt" }, { "minutes", 5 } } }
                          : QList<QJsonObject> {} });
    PhonePanel sparse(summaryOf(week), std::nullopt);
    for (const QString& line : sparse.lines())
        EXPECT_FALSE(line.startsWith("In Chrome")) << line.toStdString();
    // The channel line gives names without minutes, so an average of 0 does not remove it.
    EXPECT_TRUE(sparse.lines().contains("On YouTube: Kurzgesagt"));
}

TEST_F(TimePhoneTest, LinesNameTheLargestFirst)
{
    // Each list is longer than its line. The top line takes three apps, leaving out Maps with 10
    // minutes; an app's line takes four sections, leaving out direct with 5. Half a minute of
    // shorts is cut to 0, so YouTube gets no line.
    const Summary s = summaryOf(
        { screenDay(0,
            { { app("a", 10, "Maps"), app("b", 50, "Mail"), app("c", 30, "Chess"), app("d", 40, "Docs") }, {},
                { section("com.instagram.android", "reels", 20), section("com.instagram.android", "feed", 40),
                    section("com.instagram.android", "direct", 5), section("com.instagram.android", "explore", 30),
                    section("com.instagram.android", "profile", 10),
                    section("com.google.android.youtube", "shorts", 0.5) } }) },
        1);
    // The topics reach the line with their tags unchanged, and the empty note adds no line.
    PhonePanel panel(
        s, QJsonObject { { "phone", QJsonObject { { "topics", "<b>Rust</b> and gardens" }, { "note", "" } } } });
    EXPECT_EQ(panel.lines(),
        QStringList({ "Most: Mail 50 min · Docs 40 min · Chess 30 min",
            "Instagram: feed 40 min · explore 30 min · Reels 20 min · profiles 10 min", "<b>Rust</b> and gardens" }));

    // Without apps the top line still shows.
    PhonePanel empty(summaryOf({ screenDay(0, {}) }), std::nullopt);
    EXPECT_EQ(empty.lines(), QStringList({ "Most: " }));
}

TEST_F(TimePhoneTest, ThePeriodViewShowsThePanelOnlyWithDaysInRange)
{
    // The screen works with the real date here, so the panel's time has to follow it instead of
    // kNow.
    setNowForTesting(QDateTime::currentDateTime());
    const QJsonObject work { { "category", "work" }, { "kind", "fact" }, { "start", "09:00" }, { "end", "10:00" } };
    serveJournal(journal({ day(0, { work }) }));
    const QString old = QDate::currentDate().addDays(-5).toString(Qt::ISODate);
    const QJsonObject reply { { "days",
        QJsonArray {
            QJsonObject { { "date", old }, { "apps", QJsonArray { app("com.github.android", 70, "GitHub") } } } } } };
    server.on("GET", "/api/screentime").reply(Reply::json(reply));
    server.on("GET", "/api/balance")
        .reply(Reply::json(QJsonObject { { "periods",
            QJsonObject { { "week",
                QJsonObject { { "phone", QJsonObject { { "note", "Less scrolling than last week." } } } } } } } }));
    TimeScreen* time = screen();
    ASSERT_TRUE(loaded(time));

    // The only day with phone data is five days back, outside three days and inside seven. The
    // balance title shows that the view itself was drawn when the panel is absent.
    time->_choosePeriod(3);
    settle();
    EXPECT_FALSE(textsIn(time).contains("PHONE"));
    EXPECT_FALSE(time->findChild<PhonePanel*>());
    EXPECT_TRUE(textsIn(time).contains("BALANCE OVER 3 DAYS"));

    time->_choosePeriod(7);
    settle();
    EXPECT_TRUE(textsIn(time).contains("PHONE"));
    auto* panel = time->findChild<PhonePanel*>();
    ASSERT_TRUE(panel);
    // The 70 minutes are divided by the one day with data, not by the seven of the period.
    EXPECT_EQ(panel->headline(), "1 h 10 min");
    EXPECT_EQ(panel->lines().last(), "Less scrolling than last week.");
}

} // namespace

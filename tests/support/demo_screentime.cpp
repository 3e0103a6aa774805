/*
 * Builds a month of made-up phone usage on each GET and serves it to signed-in callers. The
 * figures come from arithmetic on how many days back a day lies, with no randomness, so repeated
 * requests on one date get the same reply. screentimeReply walks back from today, and day works
 * out each app's minutes first and then splits some of them into sections and videos.
 */
#include "support/demo_screentime.h"

#include "support/demo_service.h"

#include <QtCore/QDate>
#include <QtCore/QJsonArray>

namespace testsupport {

namespace {

constexpr int kDays = 31;

QJsonObject entry(const char* key, const QString& name, double minutes)
{
    return QJsonObject { { key, name }, { "minutes", minutes } };
}

QJsonObject app(const char* package, const char* label, double minutes)
{
    return QJsonObject { { "package", package }, { "label", label }, { "minutes", minutes } };
}

// The name key is left out, not sent empty, when no name is given; that is how the unnamed channel
// below differs from a named one.
QJsonObject section(const char* package, const char* kind, double minutes, const char* name = nullptr)
{
    QJsonObject s { { "app", package }, { "section", kind }, { "minutes", minutes } };
    if (name)
        s["name"] = name;
    return s;
}

// One day of the phone; `back` days before today varies the figures.
QJsonObject day(const QDate& date, int back)
{
    // Spreads neighbouring days apart: 0, 1, 2 and 3 days back give 0, 7, 3 and 10. As 7 and 11
    // share no factor, 11 days running give each value once.
    const int v = (back * 7) % 11; // 0..10
    const bool weekend = date.dayOfWeek() >= 6;
    const int chrome = 35 + v * 3;
    // Some days the sites add up to more than the browser's own time.
    const double sites = back % 4 == 0 ? chrome + 25 : chrome - 15;
    QJsonArray siteList { entry("domain", "github.com", sites * 0.35), entry("domain", "docs.python.org", sites * 0.15),
        entry("domain", "www.youtube.com", sites * 0.2), entry("domain", "reddit.com", sites * 0.2),
        entry("domain", "web.telegram.org", sites * 0.1) };
    // The shares above already add up to the whole of `sites`, so this one comes on top: 3 days
    // back chrome is 65, `sites` is 50 and the list totals 54.5.
    if (back % 3 == 0)
        siteList.append(entry("domain", "news.example.org", 4.5));
    const int youtube = (weekend ? 70 : 35) + v * 2;
    const int instagram = 20 + v * 2;
    const int telegram = 30 + v;
    QJsonArray apps { app("com.android.chrome", "Chrome", chrome),
        app("com.google.android.youtube", "YouTube", youtube), app("com.instagram.android", "Instagram", instagram),
        app("org.telegram.messenger", "Telegram", telegram), app("com.github.android", "GitHub", weekend ? 0 : 12 + v),
        app("com.duolingo", "Duolingo", 10.6),
        // An app in no set: its time goes to the rest.
        app("com.citybike.rides", "City Bikes", 4 + back % 5) };
    // The shares of Instagram and YouTube add up to the whole app. Telegram's add up to 0.9 plus 3
    // fixed minutes, which gives 30 of 30 at the low end and 39 of 40 at the high end, so the
    // sections do not exceed the app.
    QJsonArray sections { section("com.instagram.android", "reels", instagram * 0.5),
        section("com.instagram.android", "feed", instagram * 0.3),
        section("com.instagram.android", "direct", instagram * 0.2),
        section("com.google.android.youtube", "shorts", youtube * 0.4),
        section("com.google.android.youtube", "video", youtube * 0.5),
        section("com.google.android.youtube", "browse", youtube * 0.1),
        section("org.telegram.messenger", "chat", telegram * 0.5),
        section("org.telegram.messenger", "channel", telegram * 0.2, "Daily Physics"),
        section("org.telegram.messenger", "channel", telegram * 0.1, back % 2 ? "Rust News" : "City Cycling"),
        // A channel the watcher could not name.
        section("org.telegram.messenger", "channel", 3), section("org.telegram.messenger", "group", telegram * 0.1) };
    QJsonArray videos { entry("channel", "Veritasium", youtube * 0.3), entry("channel", "Kurzgesagt", youtube * 0.2),
        entry("channel", back % 2 ? "3Blue1Brown" : "Tom Scott", youtube * 0.1), entry("channel", "  ", 2) };
    return QJsonObject { { "date", date.toString(Qt::ISODate) }, { "late_minutes", back % 3 ? 8 + v * 2 : 0 },
        { "apps", apps }, { "sites", siteList }, { "sections", sections }, { "videos", videos } };
}

QJsonObject screentimeReply()
{
    // Read once, so the days count back from one date even when midnight passes during the loop.
    const QDate today = QDate::currentDate();
    QJsonArray days;
    for (int back = 0; back < kDays; ++back) {
        // The phone was left at home twice this week.
        if (back == 2 || back == 4)
            continue;
        days.append(day(today.addDays(-back), back));
    }
    return QJsonObject { { "days", days } };
}

} // namespace

void installDemoScreentime(DemoService& demo)
{
    demo.route("GET", QStringLiteral("/api/screentime"), [](const Request&) { return Reply::json(screentimeReply()); });
}

} // namespace testsupport

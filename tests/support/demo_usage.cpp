/*
 * Makes up the usage figures of the demo and serves them: limits, tokens by day, past weeks and
 * the work of the mechanics. `demoLimits` is the common source of the two windows, which
 * `demoUsage` renames for its reply and `demoUsageAnalytics` extends with a forecast, so both
 * replies agree on them. The daily figures vary by plain arithmetic on day and position instead of
 * random numbers, which keeps them the same for the same date.
 */
#include "support/demo_usage.h"

#include "support/demo_service.h"
#include "support/demo_settings.h"

#include <QtCore/QJsonArray>

#include <algorithm>
#include <cmath>

namespace testsupport {

// Two windows with the percentage used, the percentage added per hour and the reset as seconds
// since the epoch. The five-hour one resets in 2 hours 40 minutes, the weekly one in 84 hours.
QJsonObject demoLimits(const QDateTime& now)
{
    const double seconds = double(now.toSecsSinceEpoch());
    return { { "five",
                 QJsonObject { { "used", 62 }, { "pace_h", 3.9 }, { "resets_at", seconds + 2 * 3600 + 40 * 60 } } },
        { "week", QJsonObject { { "used", 92 }, { "pace_h", 0.62 }, { "resets_at", seconds + 84 * 3600 } } } };
}

namespace {

// A window of demoLimits() as the statistics show it: where it ends up at this pace, and when it runs
// out if that comes before the reset.
QJsonObject forecast(QJsonObject window, const QDateTime& now)
{
    const double seconds = double(now.toSecsSinceEpoch());
    const double used = window.value("used").toDouble();
    const double pace = window.value("pace_h").toDouble();
    const double hours = (window.value("resets_at").toDouble() - seconds) / 3600;
    // Rounded to one decimal and not capped at 100. The five-hour window ends at 62 + 3.9 * 2.67 =
    // 72.4, the weekly one at 92 + 0.62 * 84 = 144.1.
    window.insert("at_reset", std::round((used + pace * hours) * 10) / 10);
    // The check for a positive pace comes first, as it guards the division. The weekly window has
    // 8 percent left, enough for 12.9 of its 84 hours, and gets the key; the other would last 9.7
    // hours, longer than its 2.67, and goes without.
    if (pace > 0 && (100 - used) / pace < hours)
        window.insert("runs_out_at", seconds + (100 - used) / pace * 3600);
    return window;
}

} // namespace

QJsonObject demoUsageAnalytics(const QDateTime& now)
{
    const double seconds = double(now.toSecsSinceEpoch());
    const QJsonObject limits = demoLimits(now);
    QJsonObject week = forecast(limits.value("week").toObject(), now);
    week.insert("last_24h", 14.8);
    const QJsonObject five = forecast(limits.value("five").toObject(), now);
    // The shares add up to 1. The last kind has a share but no `pct`, so that key is optional for
    // a reader.
    const QJsonArray byKind {
        QJsonObject { { "kind", "chat" }, { "pct", 28.4 }, { "share", 0.44 } },
        QJsonObject { { "kind", "night" }, { "pct", 14.1 }, { "share", 0.22 } },
        QJsonObject { { "kind", "sync" }, { "pct", 8.3 }, { "share", 0.13 } },
        QJsonObject { { "kind", "checkin" }, { "pct", 4.2 }, { "share", 0.065 } },
        QJsonObject { { "kind", "telegram" }, { "pct", 3.6 }, { "share", 0.056 } },
        QJsonObject { { "kind", "life" }, { "pct", 2.1 }, { "share", 0.033 } },
        QJsonObject { { "kind", "service" }, { "share", 0.056 } },
    };
    // Tokens by day: a steady base per kind, busier on workdays, with a quiet weekend now and then.
    struct Base {
        const char* kind;
        int tokens;
    };
    const Base bases[] = { { "chat", 1900000 }, { "sync", 520000 }, { "night", 1100000 }, { "checkin", 240000 },
        { "telegram", 310000 }, { "life", 150000 }, { "service", 280000 } };
    QJsonArray days;
    const QDate today = now.date();
    // 28 days with the oldest first and today last; the seven-day route relies on this order when
    // it cuts off the tail.
    for (int i = 27; i >= 0; --i) {
        const QDate day = today.addDays(-i);
        const bool weekend = day.dayOfWeek() >= 6;
        QJsonObject k;
        int n = 0;
        for (const Base& base : bases) {
            // Shifts each kind by its position, so the kinds do not rise and fall together. On the
            // 3rd of a month `chat` gets 21 % 11 - 5 = 5, which on a workday makes 1900000 * 17 /
            // 12, about 2.69 million tokens.
            const int wave = ((day.day() * 7 + n * 13) % 11) - 5; // -5..5
            double tokens = base.tokens * (1.0 + wave / 12.0) * (weekend ? 0.55 : 1.0);
            if (QLatin1String(base.kind) == QLatin1String("life") && day.dayOfWeek() != 7)
                tokens = 0; // the weekly review runs on Sundays
            // A kind without tokens is left out of the day and not written as zero.
            if (tokens > 0)
                k[QLatin1String(base.kind)] = qint64(tokens);
            ++n;
        }
        days.append(QJsonObject { { "d", day.toString(Qt::ISODate) }, { "k", k } });
    }
    const double peaks[] = { 84, 91, 88, 100, 93, 79, 95, 89 };
    QJsonArray weeks;
    // The eight weeks before the current one, oldest first: the last entry reset exactly a week
    // before the coming reset. The 84 hours repeat the weekly reset in `demoLimits` and have to
    // change along with it.
    for (int i = 0; i < 8; ++i)
        weeks.append(QJsonObject { { "resets_at", seconds + 84 * 3600 - (8 - i) * 7 * 86400 }, { "peak", peaks[i] } });
    return { { "week", week }, { "five", five }, { "by_kind", byKind }, { "days", days }, { "weeks", weeks } };
}

QJsonObject demoUsage(const QDateTime& now, const QString& serviceModel)
{
    const QJsonObject windows = demoLimits(now);
    // Carries over only the share used and the reset; the pace stays out of this reply.
    const auto window = [&windows](const char* name) {
        const QJsonObject w = windows.value(QLatin1String(name)).toObject();
        return QJsonObject { { "used_percent", w.value("used") }, { "resets_at", w.value("resets_at") } };
    };
    const QJsonObject limits { { "primary", window("five") }, { "secondary", window("week") } };
    // Newest day first; night jobs under their own kinds, and one kind the client does not know.
    struct Kind {
        const char* kind;
        int runs;
        int input;
        int output;
    };
    const Kind kinds[] = { { "chat", 14, 52000, 9800 }, { "mech_morning_digest", 1, 6400, 1200 },
        { "growth", 1, 3100, 900 }, { "sync", 6, 8800, 600 }, { "memory", 2, 4200, 700 }, { "checkin", 2, 2100, 400 },
        { "telegram", 3, 5200, 800 }, { "translate", 1, 1500, 300 } };
    QJsonArray days;
    for (int i = 0; i < 7; ++i) {
        QJsonObject k;
        int n = 0;
        for (const Kind& kind : kinds) {
            // Quieter days further back, and not every job runs every day.
            if (i > 0 && (i + n) % 4 == 0) {
                // Has to count before `continue`: with `n` standing still the condition would stay
                // true and drop all later kinds of that day.
                ++n;
                continue;
            }
            // Seven percent less for each day back, plus a swing of up to 0.15 either way. Today's
            // `chat` gets 0.85 and so 11 of its 14 runs.
            const double scale = 1.0 - i * 0.07 + ((i * 5 + n * 3) % 7 - 3) / 20.0;
            // At least one run, because a job with a single run would be cut to zero by a scale
            // below 1 while still showing tokens.
            k[QLatin1String(kind.kind)] = QJsonObject { { "runs", std::max(1, int(kind.runs * scale)) },
                { "input", qint64(kind.input * scale) }, { "output", qint64(kind.output * scale) } };
            ++n;
        }
        days.append(QJsonObject { { "date", now.date().addDays(-i).toString(Qt::ISODate) }, { "kinds", k } });
    }
    QJsonObject usage { { "limits", limits }, { "days", days } };
    // The hint goes once its model does the night runs.
    if (serviceModel != u"fast")
        usage.insert("hint", QJsonObject { { "code", "week_low_service" }, { "model", "fast" } });
    return usage;
}

// Fixed totals that do not depend on the clock, unlike the other replies here.
QJsonObject demoMechanics()
{
    const auto figures = [](int runs, qint64 tokens, int seconds) {
        return QJsonObject { { "runs", runs }, { "tokens", tokens }, { "seconds", seconds } };
    };
    // Goal nudges run on rules only: no tokens, some working time.
    const QJsonObject usage {
        { "morning_digest", figures(7, 84200, 310) },
        { "night_review", figures(6, 1320000, 1900) },
        { "goal_nudges", figures(4, 0, 75) },
        { "chat", figures(96, 2450000, 4100) },
        { "growth", figures(2, 38500, 140) },
        { "service", figures(31, 212000, 900) },
        { "calendar_sync", figures(140, 0, 610) },
    };
    return { { "usage", usage } };
}

void installDemoUsage(DemoService& demo)
{
    demo.route("GET", QStringLiteral("/api/mechanics"), [](const Request&) { return Reply::json(demoMechanics()); });
    // The service model is read with each request, so choosing the fast one removes the hint from
    // the next reply.
    demo.route("GET", QStringLiteral("/api/usage?days=7"), [&demo](const Request&) {
        return Reply::json(
            demoUsage(QDateTime::currentDateTime(), demoSetting(demo, QStringLiteral("service_model")).toString()));
    });
    demo.route("GET", QStringLiteral("/api/usage/analytics?days=7"), [](const Request&) {
        QJsonObject analytics = demoUsageAnalytics(QDateTime::currentDateTime());
        const QJsonArray days = analytics.value("days").toArray();
        QJsonArray week;
        // Keeps the last seven entries, which are the newest; the lower bound of zero covers a
        // list shorter than that. Only `days` is cut, while the windows, kinds and past weeks
        // match the 28-day reply.
        for (qsizetype i = std::max<qsizetype>(0, days.size() - 7); i < days.size(); ++i)
            week.append(days.at(i));
        analytics.insert("days", week);
        return Reply::json(analytics);
    });
    demo.route("GET", QStringLiteral("/api/usage/analytics?days=28"),
        [](const Request&) { return Reply::json(demoUsageAnalytics(QDateTime::currentDateTime())); });
}

} // namespace testsupport

// The usage statistics page: its one uncached read, the window cards with pace and forecast, the kinds
// of work, the daily chart's scale, labels, segments and legend, and the past weeks.
#include "screens/usage_screen.h"
#include "usage_texts.h"

#include "l10n/l10n.h"
#include "ui/chart_view.h"
#include "ui/layout.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include "app/features/today/home_fixture.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>

using namespace testsupport;

namespace {

const QString kPath = QStringLiteral("/api/usage/analytics");

// One entry of the "days" list: "d" is the date text, "k" maps a kind to its raw count. The chart
// shows counts in millions, so 1500000 becomes a segment of 1.5.
QJsonObject day(const QString& d, QJsonObject k)
{
    return { { "d", d }, { "k", k } };
}

// Consecutive days from 1 March 2025, each with one chat segment of exactly 1.0, so that only the
// number of days differs between cases. days(10) ends on 10 March.
QList<QJsonObject> days(int n)
{
    QList<QJsonObject> out;
    for (int i = 0; i < n; ++i)
        out << day(QDate(2025, 3, 1).addDays(i).toString(Qt::ISODate), { { "chat", 1000000 } });
    return out;
}

// The colour a bar is filled with, read from its pixels.
QColor fillOf(Bar* bar)
{
    // grab() renders the bar into a pixmap. The pixel read lies one step inside the left end of
    // the fill and halfway down, so even a short fill gives its own colour and not that of the
    // track.
    const QImage image = bar->grab().toImage();
    const QRectF fill = bar->fillRect();
    // A fill narrower than one pixel has nothing to sample, so the result is an invalid colour.
    // Don't compare it with a token.
    if (fill.width() < 1)
        return {};
    return image.pixelColor(int(fill.left() + 1), image.height() / 2);
}

// Finds the first descendant of this type that would show if root did, whatever the state of
// root's own parents. A null name matches every object name. The nullptr result is what the "not
// shown" expectations rely on.
template <typename T> T* shown(QWidget* root, const QString& name = {})
{
    for (T* view : root->findChildren<T*>(name))
        if (view->isVisibleTo(root))
            return view;
    return nullptr;
}

// Each test scripts the reply for kPath, mounts a UsageScreen and reads its cards back by object
// name, so the object names used here are part of what the screen must keep.
class UsageTest : public HomeTestBase {
protected:
    // Mounts a new screen on every call, so a test may call it again with other data, but must
    // then look its cards up again. An empty object counts as data too. The wait is an EXPECT
    // because a gtest ASSERT can't be used in a function that returns a value.
    UsageScreen* page(const QJsonObject& data)
    {
        server.on("GET", kPath).reply(Reply::json(data));
        UsageScreen* screen = mount(new UsageScreen, 900);
        EXPECT_TRUE(waitUntil([screen] { return screen->data().has_value(); }));
        settle();
        return screen;
    }

    static QString textIn(QWidget* root, const QString& name)
    {
        StyledText* text = shown<StyledText>(root, name);
        return text ? text->text() : QStringLiteral("<none>");
    }
};

TEST_F(UsageTest, LoadingFailureAndRefresh)
{
    // Holding the reply keeps the screen in its loading state for as long as the next checks need.
    server.on("GET", kPath).reply(Reply::hold());
    UsageScreen* screen = mount(new UsageScreen);
    EXPECT_TRUE(shown<Loading>(screen, "usageLoading"));
    EXPECT_FALSE(screen->pullable());
    // The request has to reach the server before there is a held reply to release.
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    server.release(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    ASSERT_TRUE(waitUntil([screen] { return screen->failed(); }));
    settle();
    auto* unknown = shown<EmptyLine>(screen, "usageUnknown");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->line()->text(), t()->limitsUnknown());
    // A failed first read shows as the plain "unknown" line and not as the general error box.
    EXPECT_FALSE(shown<ErrorBox>(screen));
    EXPECT_FALSE(screen->pullable()) << "no pull to refresh without data";
    EXPECT_EQ(server.requests(kPath).first().query, "days=28");

    // With data the page can be pulled; a failed refresh keeps the cards.
    server.on("GET", kPath)
        .reply(Reply::json(QJsonObject { { "week", QJsonObject { { "used", 10 }, { "resets_at", 1.7e9 } } } }))
        .reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    // The two replies are used in order: this load gets the week, the next one gets the 500.
    await(screen->load());
    settle();
    EXPECT_TRUE(screen->pullable());
    EXPECT_TRUE(shown<GlassCard>(screen, "usageWeekCard"));
    await(screen->load());
    settle();
    EXPECT_TRUE(screen->data().has_value());
    EXPECT_TRUE(shown<GlassCard>(screen, "usageWeekCard"));
    EXPECT_EQ(textIn(screen, "usagePrivacy"), t()->usagePrivacy());
    // The reads never came from or went to the disk copy.
    EXPECT_EQ(server.requests(kPath).size(), 3);
}

TEST_F(UsageTest, WindowCards)
{
    // The screen is given no clock, so the times are set relative to the real one.
    const double reset = double(QDateTime::currentSecsSinceEpoch() + 3 * 86400);
    UsageScreen* screen = page({ { "week",
                                     QJsonObject { { "used", 130 }, { "resets_at", reset },
                                         { "runs_out_at", reset - 86400 }, { "last_24h", 12.4 } } },
        { "five", QJsonObject { { "used", 40 }, { "pace_h", 0.5 }, { "at_reset", 87.6 }, { "resets_at", reset } } } });
    // The week has no pace_h and is due to run out a day before its reset. The five-hour window
    // has a pace and an expected level at reset, but no last_24h. The two cards therefore take
    // opposite branches.
    auto* week = shown<GlassCard>(screen, "usageWeekCard");
    auto* five = shown<GlassCard>(screen, "usageFiveCard");
    ASSERT_TRUE(week && five);
    // Taken a little later than the screen's own time, which does no harm: two and three days
    // ahead are both far beyond the 20 hours at which usageResetText changes its form.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(textIn(week, "windowTitle"), t()->usageWeek());
    EXPECT_EQ(textIn(week, "windowUsed"), "130 %");
    // A missing pace reads as zero; the line is not left out.
    EXPECT_EQ(textIn(week, "windowPace"), t()->usagePaceDay("0.0"));
    EXPECT_EQ(textIn(week, "windowForecast"), t()->usageRunsOut(usageResetText(reset - 86400, now)));
    EXPECT_EQ(shown<StyledText>(week, "windowForecast")->color(), tokens(week).amber);
    EXPECT_EQ(textIn(week, "windowLast24"), t()->usageLast24("12"));
    EXPECT_EQ(textIn(week, "windowResets"), t()->usageResets(usageResetText(reset, now)));
    Bar* weekBar = shown<Bar>(week, "windowBar");
    // The bar stops at full while the text above keeps the real 130 %.
    EXPECT_DOUBLE_EQ(weekBar->fillFraction(), 1.0);
    EXPECT_EQ(fillOf(weekBar).rgb(), tokens(week).amber.rgb());

    EXPECT_EQ(textIn(five, "windowTitle"), t()->limitsFiveHours());
    EXPECT_EQ(textIn(five, "windowPace"), t()->usagePaceHour("0.5"));
    // at_reset 87.6 is rounded to a whole percent, 88. This forecast is good news, so it is drawn
    // in ink and the bar stays teal.
    EXPECT_EQ(textIn(five, "windowForecast"), t()->usageEnough("88"));
    EXPECT_EQ(shown<StyledText>(five, "windowForecast")->color(), tokens(five).ink);
    EXPECT_FALSE(shown<StyledText>(five, "windowLast24"));
    EXPECT_EQ(fillOf(shown<Bar>(five, "windowBar")).rgb(), tokens(five).teal.rgb());

    // pace_h 0.5 on the weekly card is 12.0 a day; neither forecast, no line; a missing window reads unknown.
    screen = page({ { "week", QJsonObject { { "used", 20 }, { "pace_h", 0.5 }, { "resets_at", reset } } },
        { "five", QJsonObject { { "used", "much" }, { "resets_at", reset } } } });
    week = shown<GlassCard>(screen, "usageWeekCard");
    EXPECT_EQ(textIn(week, "windowPace"), t()->usagePaceDay("12.0"));
    EXPECT_FALSE(shown<StyledText>(week, "windowForecast"));
    five = shown<GlassCard>(screen, "usageFiveCard");
    // "used" holds a text and not a number, which counts as having no window at all: the card
    // stays, with the unknown line and no bar.
    EXPECT_EQ(textIn(five, "windowUnknown"), t()->limitsUnknown());
    EXPECT_FALSE(shown<Bar>(five));
    // With no data in the reply the window cards still stand and say so, while the other three
    // cards are left out entirely.
    screen = page({});
    EXPECT_EQ(textIn(shown<GlassCard>(screen, "usageWeekCard"), "windowUnknown"), t()->limitsUnknown());
    EXPECT_FALSE(shown<GlassCard>(screen, "usageKindsCard"));
    EXPECT_FALSE(shown<GlassCard>(screen, "usageDailyCard"));
    EXPECT_FALSE(shown<GlassCard>(screen, "usageWeeksCard"));
}

TEST_F(UsageTest, TextsAndNumbers)
{
    // A Wednesday, which makes the next day's label "Thu".
    const QDateTime now(QDate(2025, 3, 5), QTime(10, 0));
    const double at = double(now.toSecsSinceEpoch());
    // The weekday depends on the distance and not on midnight: 19 h 59 min ahead is already the
    // next morning, yet shows the time alone. From 20 hours on the day is added. A past time also
    // shows without a day.
    EXPECT_EQ(usageResetText(at + (19 * 60 + 59) * 60, now), "05:59");
    EXPECT_EQ(usageResetText(at + 20 * 3600, now), "Thu 06:00");
    EXPECT_EQ(usageResetText(at - 3600, now), "09:00");
    EXPECT_EQ(usageNumber(23.74, 1), "23.7");
    EXPECT_EQ(usageNumber(87.5, 0), "88");
    EXPECT_EQ(usageNumber(0, 1), "0.0");
    // The language stays set until it is changed again, so it goes back to English before anything
    // else is read.
    setTextLanguage(QStringLiteral("ru"));
    EXPECT_EQ(usageNumber(23.74, 1), "23,7");
    setTextLanguage(QStringLiteral("en"));
    EXPECT_EQ(usageKindLabel("telegram"), "Telegram");
    EXPECT_EQ(usageKindLabel("life"), t()->usageLife());
    // An empty kind falls back to the service label, as the missing and the unknown kind do in
    // KindsCard.
    EXPECT_EQ(usageKindLabel(""), t()->usageService());
    // Here the run-out time equals now and nothing else is given; that makes no forecast.
    EXPECT_FALSE(usageForecast(QJsonObject { { "runs_out_at", at } }, now));
}

TEST_F(UsageTest, KindsCard)
{
    // Four cases: a kind with both pct and share, one with a share only, a share above 1 without a
    // kind, and an unknown kind with a negative share.
    UsageScreen* screen = page({ { "by_kind",
        QJsonArray {
            QJsonObject { { "kind", "chat" }, { "pct", 23.74 }, { "share", 0.3 } },
            QJsonObject { { "kind", "sync" }, { "share", 0.237 } },
            QJsonObject { { "share", 1.4 } },
            QJsonObject { { "kind", "mystery" }, { "share", -0.2 } },
        } } });
    auto* card = shown<GlassCard>(screen, "usageKindsCard");
    ASSERT_TRUE(card);
    QStringList labels, amounts;
    QList<double> fills;
    QList<QRgb> colours;
    for (QWidget* entry : card->findChildren<QWidget*>("kindEntry")) {
        labels << entry->findChild<StyledText*>("kindLabel")->text();
        amounts << entry->findChild<StyledText*>("kindAmount")->text();
        Bar* bar = entry->findChild<Bar*>("kindBar");
        fills << bar->fillFraction();
        colours << fillOf(bar).rgb();
    }
    EXPECT_EQ(labels, QStringList({ t()->usageChat(), t()->usageSync(), t()->usageService(), t()->usageService() }));
    // pct wins over share for the text: 23.74 gives "23.7", although the share is 0.3. Without pct
    // the share is turned into whole percent, 0.237 to "24 %", and is not limited to 0–100.
    EXPECT_EQ(amounts, QStringList({ t()->usageKindPct("23.7"), "24 %", "140 %", "-20 %" }));
    // The bars always use the share, and limit it to 0..1.
    EXPECT_EQ(fills, QList<double>({ 0.3, 0.237, 1.0, 0.0 }));
    const AppTokens& set = tokens(card);
    // The fourth bar is empty, so fillOf has no colour for it and it is left out of the
    // comparison.
    EXPECT_EQ(colours.mid(0, 3), QList<QRgb>({ set.violet.rgb(), set.sky.rgb(), set.slate.rgb() }));
}

TEST_F(UsageTest, DailyChartScaleLabelsAndSegments)
{
    // The top is the largest value rounded up to a whole number of steps: 7.2 in steps of 2 gives
    // 8, 13 in steps of 5 gives 15, and 12 is already a multiple of 2 and stays. The top never
    // falls below 1 here, not even for no usage.
    struct Scale {
        double largest;
        double top;
        double interval;
    } scales[] = { { 0.4, 1, 1 }, { 0, 1, 1 }, { 5, 5, 1 }, { 7.2, 8, 2 }, { 12, 12, 2 }, { 13, 15, 5 } };
    for (const Scale& s : scales) {
        EXPECT_EQ(usageScale(s.largest).top, s.top) << s.largest;
        EXPECT_EQ(usageScale(s.largest).interval, s.interval) << s.largest;
    }

    // Labels are counted back from the last day, so the newest one has a label in each case: 10
    // days give 9, 7, 5, 3, 1, and 28 days give every seventh from 27.
    struct Labels {
        int n;
        QList<int> at;
    } labels[] = { { 7, { 0, 1, 2, 3, 4, 5, 6 } }, { 10, { 1, 3, 5, 7, 9 } }, { 28, { 6, 13, 20, 27 } } };
    for (const Labels& l : labels) {
        const BarData data = usageDailyBars(days(l.n));
        QList<int> at;
        for (int x = 0; x < l.n; ++x)
            if (!data.axes.bottomLabel(x).isEmpty())
                at << x;
        EXPECT_EQ(at, l.at) << l.n;
    }
    EXPECT_EQ(usageDayLabel("2025-03-05"), "5.03");
    // A text that is no ISO date and a value that is no text both give an empty label.
    EXPECT_EQ(usageDayLabel("5 March"), "");
    EXPECT_EQ(usageDayLabel(20250305), "");
    // 14 days are the last count with wide rods; one more day switches to narrow ones.
    EXPECT_EQ(usageDailyBars(days(14)).rodWidth, 14);
    EXPECT_EQ(usageDailyBars(days(15)).rodWidth, 6);

    // The first day has an unknown kind, the second a kind with zero usage, and the third a "k"
    // that is no object.
    const QList<QJsonObject> mixed {
        day("2025-03-01", { { "service", 2000000 }, { "chat", 1500000 }, { "mystery", 9000000 } }),
        day("2025-03-02", { { "night", 4200000 }, { "sync", 0 } }),
        QJsonObject { { "d", "2025-03-03" }, { "k", "none" } },
    };
    const BarData data = usageDailyBars(mixed);
    ASSERT_EQ(data.groups.size(), 3);
    // Only chat and service remain of the three kinds. QJsonObject keeps its keys sorted, so the
    // order written above never reaches the chart code.
    ASSERT_EQ(data.groups[0].segments.size(), 2);
    EXPECT_DOUBLE_EQ(data.groups[0].segments[0].value, 1.5);
    EXPECT_EQ(data.groups[0].segments[0].color.resolve(AppTokens::light), AppTokens::light.violet);
    EXPECT_DOUBLE_EQ(data.groups[0].segments[1].value, 2.0);
    EXPECT_EQ(data.groups[0].segments[1].color.resolve(AppTokens::light), AppTokens::light.slate);
    // A day without readable kinds keeps its empty group, and so its place on the axis.
    EXPECT_TRUE(data.groups[2].segments.isEmpty());
    // The tallest day is the second with 4.2, which rounds up to 5. With the unknown 9.0 counted,
    // the first day would reach 12.5.
    EXPECT_EQ(data.axes.max, 5) << "the unknown kind adds nothing to the scale";
    EXPECT_EQ(data.axes.gridInterval, 1);
    EXPECT_EQ(data.axes.leftLabel(3), "3");
    // The legend covers all the days together; sync is missing because its only amount is zero.
    EXPECT_EQ(usageLegendKinds(mixed), QStringList({ "chat", "night", "service" }));

    UsageScreen* screen = page({ { "days", QJsonArray { mixed[0], mixed[1], mixed[2] } } });
    auto* card = shown<GlassCard>(screen, "usageDailyCard");
    ASSERT_TRUE(card);
    EXPECT_TRUE(shown<BarChart>(card, "usageDailyChart"));
    QStringList legend;
    // Direct children only, because widgets nested inside an entry would add their own names to
    // the list.
    for (QWidget* entry :
        card->findChild<QWidget*>("usageLegend")->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        legend << entry->objectName();
    EXPECT_EQ(legend, QStringList({ "legend-chat", "legend-night", "legend-service" }));
}

TEST_F(UsageTest, WeeksNewestFirst)
{
    // Noon leaves room for a clock change: going back 7 or 14 times 86400 seconds may shift the
    // hour, but not the date.
    const QDateTime end(QDate(2025, 3, 9), QTime(12, 0));
    const double at = double(end.toSecsSinceEpoch());
    UsageScreen* screen = page({ { "weeks",
        QJsonArray {
            QJsonObject { { "resets_at", at - 14 * 86400 }, { "peak", 89 } },
            QJsonObject { { "resets_at", at - 7 * 86400 }, { "peak", 95 } },
            QJsonObject { { "peak", 50 } },
            QJsonObject { { "resets_at", at }, { "peak", 100 } },
        } } });
    auto* card = shown<GlassCard>(screen, "usageWeeksCard");
    ASSERT_TRUE(card);
    QStringList rows;
    QList<QRgb> bars;
    QList<double> fills;
    const AppTokens& set = tokens(card);
    for (QWidget* entry : card->findChildren<QWidget*>("weekEntry")) {
        rows << entry->findChild<StyledText*>("weekLabel")->text() + " | "
                + entry->findChild<StyledText*>("weekPeak")->text();
        Bar* bar = entry->findChild<Bar*>("weekBar");
        bars << fillOf(bar).rgb();
        fills << bar->fillFraction();
    }
    // The reply lists the oldest week first and the card turns that round. The entry without
    // resets_at has no date to show and is dropped, and a peak of 100 is worded instead of given
    // as a number.
    EXPECT_EQ(rows,
        QStringList({ "Week to 9 Mar | " + t()->usageWeekReached(), "Week to 2 Mar | 95 %", "Week to 23 Feb | 89 %" }));
    // The bar warns earlier than the text: at 95 the bar is already amber while its label, checked
    // below, is still muted.
    EXPECT_EQ(bars, QList<QRgb>({ set.amber.rgb(), set.amber.rgb(), set.teal.rgb() }));
    EXPECT_EQ(fills, QList<double>({ 1.0, 0.95, 0.89 }));
    EXPECT_EQ(card->findChildren<StyledText*>("weekPeak")[0]->color(), set.amber);
    EXPECT_EQ(card->findChildren<StyledText*>("weekPeak")[1]->color(), set.muted);
}

TEST_F(UsageTest, ClosedWhileTheReadIsHeld)
{
    server.on("GET", kPath).reply(Reply::hold());
    mount(new UsageScreen);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    // Destroys the screen while its read is still waiting for the reply.
    window.reset();
    settle();
    server.release(Reply::json(QJsonObject { { "week", QJsonObject { { "used", 1 } } } }));
    ASSERT_TRUE(waitUntil([this] { return server.held() == 0; }));
    settle();
    // Gives the resumed read more turns of the event loop. Nothing is compared at the end: a read
    // that touched the destroyed screen would show up as a crash.
    settle();
}

} // namespace

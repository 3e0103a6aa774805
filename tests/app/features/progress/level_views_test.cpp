// The experience card, the level-up banner and the path of levels.
#include "features/progress/level_views.h"

#include "base/json.h"

#include "l10n/l10n.h"
#include "theme.h"
#include "ui/styled_text.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

// Builds the experience card, the banner and the path widget from small JSON inputs and reads back
// their texts, fill fraction, opacity and chart data. The tests compare English words, so each one
// first creates this guard: it stores the current text language, switches to English and puts the
// old one back on scope exit. Monthly entries made by history go to LevelPath, either through
// mapsOf into the chart data or straight into the widget. leftTitles and bottomPoints then pass
// that data through LineGeometry at a fixed 300 by 200 size.
struct English {
    QString before = textLanguage();
    English() { setTextLanguage(QStringLiteral("en")); }
    ~English() { setTextLanguage(before); }
};

// Months count on from January 2024, so index 12 gives "2025-01". The month is inserted after the
// callback has run and replaces a "month" the callback may have set.
QJsonArray history(int months, const std::function<QJsonObject(int)>& entry)
{
    QJsonArray out;
    for (int i = 0; i < months; ++i) {
        QJsonObject e = entry(i);
        e.insert("month", QDate(2024, 1, 1).addMonths(i).toString(QStringLiteral("yyyy-MM")));
        out.append(e);
    }
    return out;
}

// Titles whose label comes out empty are dropped, so the list holds the texts a reader would see
// and not every tick.
QStringList leftTitles(const LineData& data)
{
    QStringList out;
    for (const ChartTitle& t : LineGeometry(QSizeF(300, 200), data).leftTitles())
        if (const QString text = data.axes.leftLabel(t.value); !text.isEmpty())
            out.append(text);
    return out;
}

// Returns the tick values, which are month indexes, not the words drawn under them.
QList<double> bottomPoints(const LineData& data)
{
    QList<double> out;
    for (const ChartTitle& t : LineGeometry(QSizeF(300, 200), data).bottomTitles())
        out.append(t.value);
    return out;
}

TEST(LevelViews, ExperienceCard)
{
    English english;
    const XpCard empty({ { "total", 10 } }, 2);
    EXPECT_EQ(empty.bar()->fillFraction(), 0) << "cost 0 draws an empty bar";
    EXPECT_EQ(empty.rankText()->text(), QStringLiteral("First steps"));
    EXPECT_EQ(empty.weekText()->text(), QStringLiteral("This week +0 · this chapter +0"));

    // 50 of 200 gives the fraction 0.25. The total 12345.9 is cut to 12345, not rounded up, and
    // level 12 makes the next level 13.
    const XpCard card({ { "cost", 200 }, { "inside", 50 }, { "total", 12345.9 }, { "to_next", 150 }, { "week", 30 },
                          { "month", 90 } },
        12);
    EXPECT_DOUBLE_EQ(card.bar()->fillFraction(), 0.25);
    EXPECT_EQ(card.xpText()->text(), QStringLiteral("Experience: 12345 · 150 to level 13"))
        << "plain integers, no grouping";
    EXPECT_EQ(card.weekText()->text(), QStringLiteral("This week +30 · this chapter +90"));
    EXPECT_EQ(card.rankText()->text(), QStringLiteral("Master of own days"));
}

TEST(LevelViews, LevelUpBanner)
{
    English english;
    LevelMap current;
    current.set("hero", 6);
    current.set("money", 3);
    const QString money = Cat::sphere(u"money").name();
    // "hero" is worded as "overall", while a sphere takes its name from Cat. Both numbers come
    // from the level map.
    EXPECT_EQ(LevelUp::text({ "hero", "money" }, current),
        QStringLiteral("New level: overall — 6, ") + money + QStringLiteral(" — 3"));

    // The animation is never started. setCurrentTime moves it by hand, and its default linear
    // curve makes the value the time divided by 1800. It is declared before the banner, so it
    // outlives it.
    QVariantAnimation animation;
    animation.setStartValue(0.0);
    animation.setEndValue(1.0);
    animation.setDuration(1800);
    animation.setCurrentTime(0);
    const LevelUp banner({ "hero" }, current, &animation);
    EXPECT_EQ(banner.opacity(), 0);
    animation.setCurrentTime(int(0.49 * 1800));
    EXPECT_EQ(banner.opacity(), 0) << "invisible for the first half";
    // 1350 of 1800 is 0.75, the middle of the visible half. A linear fade would give exactly 0.5
    // here, so a larger value proves the easing.
    animation.setCurrentTime(1350);
    EXPECT_GT(banner.opacity(), 0.5) << "eases out: more than half way at half the fade";
    EXPECT_LT(banner.opacity(), 1);
    animation.setCurrentTime(1800);
    EXPECT_EQ(banner.opacity(), 1);
}

TEST(LevelViews, PathAxes)
{
    English english;
    // Only the first month carries the top level and the others stay at 1, so the scale must come
    // from the highest value, not the latest.
    const auto overall = [](int months, double top) {
        return LevelPath::overall(mapsOf(history(months, [&](int i) {
            return QJsonObject { { "hero", i == 0 ? top : 1 } };
        })));
    };
    // The expected steps equal the number of months divided by six and rounded up: 7 / 6 gives 2,
    // 13 / 6 gives 3.
    const struct {
        int months;
        double every;
    } bottoms[] = { { 2, 1 }, { 6, 1 }, { 7, 2 }, { 12, 2 }, { 13, 3 }, { 36, 6 } };
    for (const auto& c : bottoms)
        EXPECT_EQ(overall(c.months, 3).axes.bottomInterval, c.every) << c.months;
    EXPECT_EQ(bottomPoints(overall(13, 3)), (QList<double> { 0, 3, 6, 9, 12 }));
    EXPECT_EQ(overall(7, 3).axes.bottomLabel(1), QStringLiteral("Feb"));

    EXPECT_EQ(leftTitles(overall(3, 8)), (QStringList { "1", "2", "3", "4", "5", "6", "7", "8", "9" }));
    // With a top of 9 the labels go up in twos, while the grid checked below still has a line at
    // each level.
    EXPECT_EQ(leftTitles(overall(3, 9)), (QStringList { "2", "4", "6", "8", "10" }));
    const LineData top9 = overall(3, 9);
    EXPECT_EQ(top9.axes.min, 0);
    EXPECT_EQ(top9.axes.max, 10);
    EXPECT_EQ(top9.axes.gridInterval, 1);
    EXPECT_TRUE(top9.area);
}

TEST(LevelViews, PathCard)
{
    English english;
    const QJsonArray h = history(3, [](int i) {
        return QJsonObject { { "hero", 2 + i }, { "spheres", QJsonObject { { "money", 1 + 2 * i } } } };
    });
    LevelPath path(h);
    path.resize(600, 700);
    path.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(path.chart()->data().values, (QList<double> { 2, 3, 4 }));
    ASSERT_EQ(path.sparks().size(), 9);
    // A sphere absent from every entry: flat at 1 on 0..4.
    SphereSpark* study = path.sparks()[0];
    EXPECT_EQ(study->chart()->data().values, (QList<double> { 1, 1, 1 }));
    EXPECT_EQ(study->chart()->data().axes.min, 0);
    EXPECT_EQ(study->chart()->data().axes.max, 4);
    EXPECT_EQ(study->lastText()->text(), QStringLiteral("1"));
    SphereSpark* money = path.sparks()[3];
    EXPECT_EQ(money->chart()->data().values, (QList<double> { 1, 3, 5 }));
    // The highest value is 5 and the axis ends one above it, whereas the flat line at 1 keeps the
    // larger end of 4.
    EXPECT_EQ(money->chart()->data().axes.max, 6);
    EXPECT_EQ(money->lastText()->text(), QStringLiteral("5"));
    // Mouse events pass through the small chart to the widget beneath it.
    EXPECT_TRUE(money->chart()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Touching a point shows its month's full name.
    path.chart()->showTooltip(1);
    EXPECT_EQ(path.chart()->tooltipIndex(), 1);
    EXPECT_EQ(path.tooltipText(1), QStringLiteral("February 2024"));
    // A "spheres" that is not an object counts as empty.
    const QList<QJsonObject> odd { QJsonObject { { "spheres", QJsonArray { 3 } } } };
    EXPECT_EQ(LevelPath::sphereValues(odd, "money"), QList<double> { 1 });
}

} // namespace

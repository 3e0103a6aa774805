// The pill box: what a dose is drawn as, how a day reads its doses, the box's height and what a tap
// does, read from the layout model and the widgets.
#include "date_format.h"
#include "features/health/pill_box.h"
#include "l10n/l10n.h"
#include "ui/desktop_settings.h"
#include "ui/tokens.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>

#include <gtest/gtest.h>

namespace {

// The portion is a raw JSON value, so a test can also pass text or null where a number belongs.
QJsonObject med(const QString& id, QJsonValue portion = 1, const QString& kind = QStringLiteral("capsule"),
    const QString& color = QStringLiteral("amber"))
{
    return { { "id", id }, { "name", QStringLiteral("Med ") + id }, { "kind", kind }, { "portion", portion },
        { "color", color } };
}

// History is a raw JSON value too, which lets a test pass something that is not an array.
QJsonObject day(const QString& date, QJsonArray meds, QJsonValue history = QJsonArray {})
{
    return { { "date", date }, { "meds", meds }, { "history", history } };
}

QJsonObject dose(const QString& id, QJsonValue taken = false)
{
    return { { "id", id }, { "taken", taken } };
}

// A row of pills stands for a portion: whole pills first, then at most one partial pill.
TEST(PillSlots, PortionGivesWholeAndHalfPills)
{
    struct Case {
        QJsonValue portion;
        int wholes;
        bool half;
    };
    // The whole pills stop at three, so 7 gives three and 4.5 gives three and a half. The fraction
    // counts from a quarter up: 1.2 is one pill, 1.25 one and a half. Zero and negative portions
    // still show a half pill, while text and null count as a portion of 1.
    const Case cases[] = {
        { 2.5, 2, true },
        { 7, 3, false },
        { 0.5, 0, true },
        { 1.2, 1, false },
        { 1.25, 1, true },
        { 4.5, 3, true },
        { 0, 0, true },
        { -1, 0, true },
        { QStringLiteral("2"), 1, false },
        { QJsonValue(), 1, false },
    };
    for (const Case& c : cases) {
        const QList<PillSlot> row = pillSlots(med("a", c.portion), 22);
        // The partial slots are counted apart, so the whole pills are the row's size less this
        // number.
        const qsizetype halves = std::count_if(row.begin(), row.end(), [](const PillSlot& s) { return s.partial; });
        EXPECT_EQ(row.size() - halves, c.wholes) << c.portion.toVariant().toString().toStdString();
        EXPECT_EQ(halves, c.half ? 1 : 0) << c.portion.toVariant().toString().toStdString();
        if (c.half)
            EXPECT_TRUE(row.last().partial);
    }
    // A capsule is 0.62 of the size wide, the gap 0.12 of it.
    const QList<PillSlot> capsules = pillSlots(med("a", 2.5), 22);
    ASSERT_EQ(capsules.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // With size 22 the width is 0.62 × 22 = 13.64 and the gap checked below is 0.12 × 22 =
        // 2.64.
        EXPECT_NEAR(capsules[i].rect.width(), 13.64, 1e-9);
        EXPECT_NEAR(capsules[i].rect.height(), 22, 1e-9);
        if (i > 0)
            EXPECT_NEAR(capsules[i].rect.left() - capsules[i - 1].rect.right(), 2.64, 1e-9);
    }
    // A round pill is as wide as the full size, unlike the capsule.
    EXPECT_NEAR(pillSlots(med("a", 1, QStringLiteral("round")), 22)[0].rect.width(), 22, 1e-9);
}

// The two flags passed to pillShape are partial and taken, in that order. The sizes match what
// pillSlots gives at 22: 13.64 × 22 for a capsule, 22 × 22 for a round pill.
TEST(PillShape, StrokeClipAndMarks)
{
    // The 22 wide tablet has a stroke of 0.07 × 22 = 1.54. The same share of the capsule's width
    // would be about 0.95, yet 1.2 is expected.
    EXPECT_NEAR(pillShape(PillKind::capsule, false, false, { 13.64, 22 }).stroke, 1.2, 1e-9);
    EXPECT_NEAR(pillShape(PillKind::tablet, false, false, { 22, 22 }).stroke, 1.54, 1e-9);

    const PillShape half = pillShape(PillKind::capsule, true, false, { 13.64, 22 });
    ASSERT_TRUE(half.clip);
    // The clip goes half a stroke past the middle: 6.82 + 0.6 = 7.42. A partial capsule has
    // neither seam nor score.
    EXPECT_EQ(*half.clip, QRectF(0, 0, 13.64 / 2 + 1.2 / 2, 22));
    EXPECT_FALSE(half.seam);
    EXPECT_FALSE(half.score);

    const PillShape capsule = pillShape(PillKind::capsule, false, false, { 13.64, 22 });
    ASSERT_TRUE(capsule.seam);
    // The seam runs across the capsule at half its height, 22 / 2 = 11, and stops 2 short of both
    // sides.
    EXPECT_EQ(*capsule.seam, QLineF(2, 11, 13.64 - 2, 11));
    EXPECT_NEAR(capsule.seamWidth, 0.8 * 1.2, 1e-9);
    // The body is inset by 1 on all sides, so 13.64 × 22 leaves 11.64 × 20.
    EXPECT_EQ(capsule.body, QRectF(1, 1, 11.64, 20));
    EXPECT_FALSE(capsule.ellipse);
    EXPECT_FALSE(capsule.highlight);
    EXPECT_FALSE(pillShape(PillKind::softgel, false, true, { 13.64, 22 }).seam);

    // The score line depends on size: a tablet of 19 has none, one of 20 has it.
    EXPECT_FALSE(pillShape(PillKind::tablet, false, false, { 19, 19 }).score);
    const PillShape tablet = pillShape(PillKind::tablet, false, false, { 20, 20 });
    ASSERT_TRUE(tablet.score);
    // The line stands at the middle and spans 0.24 to 0.76 of the height, which for 20 is 4.8 to
    // 15.2.
    EXPECT_EQ(*tablet.score, QLineF(10, 4.8, 10, 15.2));
    EXPECT_TRUE(tablet.ellipse);

    const PillShape takenHalf = pillShape(PillKind::tablet, true, true, { 22, 22 });
    EXPECT_FALSE(takenHalf.score);
    ASSERT_TRUE(takenHalf.highlight);
    // The highlight is placed in fractions of the size 22: from 0.2 and 0.16 to 0.42 and 0.32,
    // which gives 4.4, 3.52, 9.24 and 7.04.
    EXPECT_EQ(*takenHalf.highlight, QRectF(QPointF(4.4, 3.52), QPointF(9.24, 7.04)));
}

TEST(HealthWeek, PillColorAndCap)
{
    const AppTokens& set = AppTokens::light;
    const std::pair<const char*, QColor> named[]
        = { { "teal", set.teal }, { "amber", set.amber }, { "violet", set.violet }, { "rose", set.rose },
              { "sky", set.sky }, { "orange", set.orange }, { "indigo", set.indigo }, { "slate", set.slate } };
    for (const auto& [name, color] : named)
        EXPECT_EQ(pillColor(set, QString::fromLatin1(name)), color) << name;
    // A name outside the list, an empty one or a missing one falls back to teal, so a pill still
    // gets a colour from the token set.
    for (const QJsonValue& other : { QJsonValue("Teal"), QJsonValue("green"), QJsonValue(""), QJsonValue() })
        EXPECT_EQ(pillColor(set, other), set.teal) << other.toString().toStdString();

    // The first letter is raised and the rest is left alone, so "aBC" keeps its capitals. The
    // result can be longer than the input, as "ß" becomes "SS".
    const std::pair<QString, QString> caps[] = { { "", "" }, { "пн", "Пн" }, { "ßa", "SSa" }, { "aBC", "ABC" } };
    for (const auto& [in, out] : caps)
        EXPECT_EQ(cap(in), out) << in.toStdString();
}

TEST(HealthWeek, WeekDosesReadsScheduleThenHistory)
{
    // The id "b" appears twice. The later entry replaces the earlier one, so three medicines leave
    // a map of two.
    const MedsById meds(QList<QJsonObject> {
        med("a", 1, "capsule", "rose"), med("b"), QJsonObject { { "id", "b" }, { "name", "Later b" } } });
    EXPECT_EQ(meds.size(), 2);
    EXPECT_EQ(meds.find("b")->value("name"), "Later b");

    // Six entries give four doses. "ghost" is dropped because no medicine has that id, and 5
    // because it is not text. Scheduled doses come first, then those from history, each in its own
    // order.
    const QList<WeekDose> doses = weekDoses(
        day("2024-03-04", { dose("a", true), dose("ghost"), dose("b", "true") }, QJsonArray { "a", 5, "zinc" }), meds);
    ASSERT_EQ(doses.size(), 4);
    // The first member tells a history dose (true) from a scheduled one (false), and the last
    // tells whether it was taken.
    EXPECT_EQ(doses[0], (WeekDose { false, "a", *meds.find("a"), true }));
    // "taken" as text is not taken.
    EXPECT_EQ(doses[1].id, "b");
    EXPECT_FALSE(doses[1].taken);
    // A history dose carries just the name and colour of its medicine, without kind or portion,
    // and counts as taken.
    EXPECT_EQ(doses[2], (WeekDose { true, "a", QJsonObject { { "name", "Med a" }, { "color", "rose" } }, true }));
    // An unknown history id is a taken round teal pill named by the id.
    EXPECT_EQ(doses[3], (WeekDose { true, "zinc", QJsonObject { { "name", "zinc" } }, true }));
    EXPECT_EQ(pillKind(doses[3].med.value("kind")), PillKind::tablet);

    // A history that is not an array, or that holds no text, gives no doses and no error.
    EXPECT_TRUE(weekDoses(day("2024-03-04", {}, "a"), meds).isEmpty());
    EXPECT_TRUE(weekDoses(day("2024-03-04", {}, QJsonArray { 1, 2 }), meds).isEmpty());
}

// The row height is shared by the whole box and follows its fullest day, so days with fewer doses
// stay level with it.
TEST(PillBoxLayoutTest, HeightFollowsDosesAndTextScale)
{
    const MedsById meds(QList<QJsonObject> { med("a"), med("b"), med("c"), med("d") });
    const QJsonObject three = day("2024-03-04", { dose("a"), dose("b"), dose("c") });
    const QJsonObject four = day("2024-03-05", { dose("a"), dose("b"), dose("c"), dose("d") });
    struct Case {
        QList<QJsonObject> days;
        bool compact;
        qreal scale;
        qreal height;
    };
    // At scale 1 an empty box is as tall as one with three doses, 148. A larger scale multiplies
    // that, 148 × 1.25 = 185, while 0.8 leaves it unchanged. The compact box starts lower, at 116,
    // and reaches 172 with four doses.
    const Case cases[] = {
        { { three, day("2024-03-05", { dose("a") }) }, false, 1, 148 },
        { { three }, false, 1.25, 185 },
        { { three }, false, 0.8, 148 },
        { { three, four }, true, 1, 172 },
        { {}, false, 1, 148 },
        { {}, true, 1, 116 },
    };
    for (const Case& c : cases) {
        const PillBoxLayout box
            = PillBoxLayout::of({ c.days, meds, "2024-03-04", c.compact, false, false, c.scale }, 500);
        EXPECT_NEAR(box.rowHeight, c.height, 1e-9) << c.days.size() << " " << c.compact << " " << c.scale;
        // The box adds its margin above and below the row, 8 normally and 5 when compact, so 148
        // becomes 164 or a compact 172 becomes 182.
        EXPECT_NEAR(box.height, c.height + 2 * (c.compact ? 5 : 8), 1e-9);
    }

    // The widget reads the desktop's text scale.
    DesktopSettings::instance().setTextScaleForTest(1.25);
    PillBox widget({ .days = { three }, .meds = meds, .today = "2024-03-04" });
    EXPECT_EQ(widget.layoutModel().rowHeight, 185);
    // The widget already exists here, so this also checks that it lays itself out again on a scale
    // change without new args.
    DesktopSettings::instance().setTextScaleForTest(1);
    EXPECT_EQ(widget.layoutModel().rowHeight, 148);
    EXPECT_EQ(widget.height(), 148 + 16);
}

TEST(PillBoxLayoutTest, LabelsTodayAndFuture)
{
    // The text language is global. It is put back right after the layout is made and before the
    // first ASSERT, because a failing ASSERT leaves the test at once and would leave Russian set
    // for later tests.
    const QString language = textLanguage();
    setTextLanguage("ru");
    const MedsById meds(QList<QJsonObject> { med("a") });
    const PillBoxLayout box
        = PillBoxLayout::of({ { day("2024-03-04", {}), day("2024-03-05", {}), day("2024-03-06", {}),
                                  day("not a date", {}), QJsonObject { { "meds", QJsonArray {} } } },
                                meds, "2024-03-05", false, true, true, 1 },
            700);
    setTextLanguage(language);
    ASSERT_EQ(box.days.size(), 5);
    // 2024-03-04 is a Monday. The label is the capitalised Russian short name, and the number has
    // no leading zero.
    EXPECT_EQ(box.days[0].weekday, "Пн");
    EXPECT_EQ(box.days[0].number, "4");
    EXPECT_FALSE(box.days[0].today);
    EXPECT_FALSE(box.days[0].future);
    EXPECT_TRUE(box.days[1].today);
    EXPECT_TRUE(box.days[2].future);
    // An unreadable date has no labels but still sorts as text against today.
    EXPECT_TRUE(box.days[3].weekday.isEmpty());
    EXPECT_TRUE(box.days[3].number.isEmpty());
    EXPECT_TRUE(box.days[3].future);
    EXPECT_FALSE(box.days[4].future);
    EXPECT_FALSE(box.days[4].today);
    // Equal widths side by side inside the margin.
    EXPECT_NEAR(box.days[0].rect.left(), 8, 1e-9);
    EXPECT_NEAR(box.days[1].rect.width(), box.days[0].rect.width(), 1e-9);
    EXPECT_NEAR(box.days[4].rect.right(), 700 - 8, 1e-9);
}

TEST(PillBoxLayoutTest, LaysOutOnlyTheDaysThatFitAndAlwaysAWeek)
{
    const MedsById meds(QList<QJsonObject> { med("a") });
    QList<QJsonObject> many;
    // The dates are counted with addDays, so they stay real across month and year ends.
    for (int i = 0; i < 5000; ++i)
        many << day(QDate(2024, 3, 4).addDays(i).toString(Qt::ISODate), { dose("a") });
    // Takes the first days of the shared list, so the cases differ in how many days they pass and
    // not in their content.
    const auto days = [&many](int count) { return many.mid(0, count); };
    struct Case {
        int days;
        qreal width;
        bool compact;
        int shown;
    };
    // A gap of 6, for example, gives (720 − 16 + 6) / 30 = 23.7, cut to 23. At 300 wide it gives
    // 290 / 30 = 9.7, cut to 9, as the widget shows at the end of this test.
    const Case cases[] = {
        // (width − 2 × margin + gap) / (24 + gap) compartments fit.
        { 5000, 720, false, 23 },
        { 5000, 400, true, 14 },
        { 24, 720, false, 23 },
        { 23, 720, false, 23 },
        // A week however narrow; fewer days as they are.
        { 5000, 1, false, 7 },
        { 8, 100, false, 7 },
        { 3, 720, false, 3 },
    };
    for (const Case& c : cases) {
        const PillBoxLayout box
            = PillBoxLayout::of({ days(c.days), meds, "2024-03-04", c.compact, false, false, 1 }, c.width);
        EXPECT_EQ(box.days.size(), c.shown) << c.days << " at " << c.width;
        // The minimum width of 24 holds when more than seven days are shown. A full week is kept
        // even where it does not fit, so its compartments may shrink below 24, but their width
        // must not turn negative.
        EXPECT_GE(box.days.last().rect.width(), c.shown > 7 ? 24 : 0) << c.days << " at " << c.width;
    }

    // The widget builds a compartment per laid-out day, and follows its width.
    PillBox widget({ .days = days(5000), .meds = meds, .today = "2024-03-04" });
    // Shown before it is resized, because Qt holds back the resize event of a hidden widget until
    // it is shown, and the compartments follow that event.
    widget.show();
    widget.resize(720, widget.height());
    EXPECT_EQ(widget.compartments().size(), 23);
    widget.resize(300, widget.height());
    EXPECT_EQ(widget.compartments().size(), 9);
}

// Records the clicks that get past the box.
class Around : public QWidget {
public:
    // Goes up when neither the compartment nor the box accepted a press, since Qt then passes it
    // on to the parent widget.
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

TEST(PillBoxTaps, PillsReportDosesAndTheRestReportsTheDay)
{
    // A dose is reported when there is a dose callback, the day is not after today and the dose is
    // scheduled rather than from history. If one of these fails, the tap counts for the day.
    struct Case {
        bool doseCallback;
        bool dayCallback;
        const char* date; // today is 2024-03-05
        bool historical;
        bool expectDose;
    };
    const Case cases[] = {
        { true, true, "2024-03-04", false, true },
        { true, true, "2024-03-05", false, true },
        { true, true, "2024-03-06", false, false },
        { true, true, "2024-03-04", true, false },
        { false, true, "2024-03-04", false, false },
        { true, false, "2024-03-06", false, false },
        { false, false, "2024-03-05", false, false },
        { true, false, "2024-03-05", true, false },
    };
    // The portion 1.5 draws two pills, one whole and one half, so the test can tap both and expect
    // the same dose from either.
    const MedsById meds(QList<QJsonObject> { med("a", 1.5), med("h") });
    for (const Case& c : cases) {
        const std::string label
            = std::to_string(c.doseCallback) + std::to_string(c.dayCallback) + c.date + std::to_string(c.historical);
        const QJsonObject theDay = c.historical ? day(c.date, {}, QJsonArray { "h" }) : day(c.date, { dose("a") });
        // These lists are declared before the widgets whose callbacks refer to them, so they
        // outlive those widgets in every round of the loop.
        QList<std::tuple<QString, QString, bool>> doses;
        QList<QJsonObject> days;
        PillBox::Args args { .days = { theDay }, .meds = meds, .today = "2024-03-05" };
        if (c.doseCallback)
            args.onDose = [&](const QString& date, const QString& id, bool taken) {
                doses.append({ date, id, taken });
            };
        if (c.dayCallback)
            args.onDay = [&](const QJsonObject& d) { days << d; };
        Around around;
        auto* column = new QVBoxLayout(&around);
        // Adding the box to the layout makes it a child of the surrounding widget, which deletes
        // it at the end of the round.
        auto* box = new PillBox(std::move(args));
        column->addWidget(box);
        around.resize(400, 300);
        around.show();
        // Lets the pending layout take effect, so that the compartments and pill positions read
        // below are final.
        QCoreApplication::processEvents();
        ASSERT_EQ(box->compartments().size(), 1) << label;
        Compartment* cell = box->compartments()[0];
        // This reference into the compartment's args is still used after the first click. It stays
        // valid as long as a tap does not rebuild the compartments, and the callbacks here merely
        // record.
        const PillBoxDose& placed = cell->args().cell.doses.at(0);

        QTest::mouseClick(cell, Qt::LeftButton, {}, placed.pills[0].rect.center().toPoint());
        // Taps the second pill if there is one. A history dose has a single pill, and the
        // remainder brings the index back to 0.
        QTest::mouseClick(cell, Qt::LeftButton, {}, placed.pills[1 % placed.pills.size()].rect.center().toPoint());
        if (c.expectDose) {
            ASSERT_EQ(doses.size(), 2) << label;
            // The dose is not taken yet, so the tap reports the opposite state, true. The day
            // callback must stay silent for a tap that reported a dose.
            EXPECT_EQ(doses[0], std::make_tuple(QString(c.date), QString("a"), true)) << label;
            EXPECT_TRUE(days.isEmpty()) << label;
        } else {
            EXPECT_TRUE(doses.isEmpty()) << label;
            // Both taps on the pills go to the day if it has a callback. Without one they are not
            // accepted and reach the surrounding widget, which then counts two.
            EXPECT_EQ(days.size(), c.dayCallback ? 2 : 0) << label;
            EXPECT_EQ(around.clicks, c.dayCallback ? 0 : 2) << label;
        }
        // Beside the pills: the day, or the view around the box.
        days.clear();
        around.clicks = 0;
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() / 2, 4));
        EXPECT_EQ(days.size(), c.dayCallback ? 1 : 0) << label;
        EXPECT_EQ(around.clicks, c.dayCallback ? 0 : 1) << label;
        // value(0) gives an empty object if nothing was recorded. The failed EXPECT above does not
        // stop the test, so indexing directly could go out of range.
        if (c.dayCallback)
            EXPECT_EQ(days.value(0).value("date"), c.date) << label;
    }
}

} // namespace

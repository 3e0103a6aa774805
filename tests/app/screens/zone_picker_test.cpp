/*
 * Checks the zone picker at two levels: its static suggestion filter over the real zone list, and
 * the dialog itself, driven with synthetic keys and clicks over a shown host window. The fixture's
 * open() starts a coroutine that waits for the picker's answer and hands back the dialog it finds
 * under the window. A test acts on that dialog, calls the fixture's finish() to let the coroutine
 * end, and then reads result. There, no value means the picker was dismissed, an empty string
 * means the device zone, and other text is a zone id.
 */
#include "calendar.h"
#include "l10n/l10n.h"
#include "screens/zone_picker.h"
#include "ui/styled_text.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

QStringList rows(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

TEST(ZoneSuggestionsTest, EmptyQueryGivesTheRussianZonesElseMatchesInAnyCase)
{
    const QStringList zones = CalendarClock::instance().zones();
    // Three spaces expect the same rows as no text, so the query has to be trimmed before it is
    // judged empty.
    for (const char* blank : { "", "   " })
        EXPECT_EQ(ZonePickerDialog::suggestionsFor(QLatin1String(blank), zones),
            (QStringList { "Europe/Moscow", "Europe/Samara" }));

    for (const char* query : { "new", " NEW ", "New" }) {
        SCOPED_TRACE(query);
        const QStringList found = ZonePickerDialog::suggestionsFor(QLatin1String(query), zones);
        EXPECT_LE(found.size(), ZonePickerDialog::kMaxSuggestions);
        EXPECT_TRUE(found.contains(QStringLiteral("America/New_York")));
        for (const QString& id : found)
            EXPECT_TRUE(id.contains(QStringLiteral("new"), Qt::CaseInsensitive)) << id.toStdString();
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    }
    // A wide query stops at 30, taking the first ids in order.
    const QStringList wide = ZonePickerDialog::suggestionsFor(QStringLiteral("a"), zones);
    ASSERT_EQ(wide.size(), ZonePickerDialog::kMaxSuggestions);
    // Holds only while the first id of the full list contains an "a" itself.
    EXPECT_EQ(wide.first(), zones.first());
    EXPECT_TRUE(ZonePickerDialog::suggestionsFor(QStringLiteral("zzzz"), zones).isEmpty());
}

class ZonePickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setTextLanguage(QStringLiteral("en"));
        window = std::make_unique<QWidget>();
        window->resize(600, 700);
        window->show();
    }
    void TearDown() override { setTextLanguage(QStringLiteral("ru")); }

    // Starts the picker and hands back the dialog it shows.
    ZonePickerDialog* open(std::optional<QString> current = std::nullopt, std::optional<QString> title = std::nullopt)
    {
        // One test may open the picker several times; a done left true by the previous round would
        // let finish() pass before this one has answered.
        result.reset();
        done = false;
        // A QCoro task starts at once and runs to its first suspension, so the dialog is expected
        // under the window by the time of the search below.
        task.emplace(run(window.get(), std::move(current), std::move(title)));
        // The open one: a closed picker lingers while it fades out.
        ZonePickerDialog* dialog = nullptr;
        for (ZonePickerDialog* found : window->findChildren<ZonePickerDialog*>())
            if (!found->isFinished())
                dialog = found;
        // ASSERT_TRUE cannot be used in a function that returns a value, so callers assert the
        // pointer again before using it.
        EXPECT_TRUE(dialog);
        return dialog;
    }
    // The arguments are taken by value because the coroutine goes on after open() has returned;
    // references to open()'s parameters would dangle.
    QCoro::Task<void> run(QWidget* context, std::optional<QString> current, std::optional<QString> title)
    {
        result = co_await showCalendarZonePicker(context, std::move(current), std::move(title));
        done = true;
    }
    void finish()
    {
        // A failed ASSERT leaves finish() but not the calling test, whose checks on result still
        // run.
        ASSERT_TRUE(waitUntil([this] { return done; }));
        await(std::move(*task));
    }

    std::unique_ptr<QWidget> window;
    std::optional<QCoro::Task<void>> task;
    std::optional<QString> result;
    bool done = false;
};

TEST_F(ZonePickerTest, OpensWithTheCurrentZoneAndTheTitle)
{
    ZonePickerDialog* dialog = open(QStringLiteral("Asia/Tokyo"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    // The app's own modal over the window, not a window of its own.
    EXPECT_FALSE(dialog->isWindow());
    EXPECT_EQ(dialog->geometry(), window->rect());
    EXPECT_EQ(dialog->windowTitle(), t()->calendarDisplayZone());
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(dialog->field()->placeholderText(), QStringLiteral("Europe/Moscow"));
    EXPECT_EQ(rows(dialog->suggestions()), QStringList { "Asia/Tokyo" });
    // The dialog's finish() closes it without an answer; the fixture's finish() on the next line
    // waits for the coroutine.
    dialog->finish();
    finish();
    EXPECT_FALSE(result);

    dialog = open(std::nullopt, t()->calendarAlarmZone());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), t()->calendarAlarmZone());
    EXPECT_TRUE(dialog->field()->text().isEmpty());
    EXPECT_EQ(rows(dialog->suggestions()), (QStringList { "Europe/Moscow", "Europe/Samara" }));
    QTest::keyClick(dialog->field(), Qt::Key_Escape);
    finish();
    EXPECT_FALSE(result);
}

TEST_F(ZonePickerTest, UnknownTypedIdIsRefusedAndTheDialogStays)
{
    ZonePickerDialog* dialog = open(QStringLiteral("Europe/Moscow"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->message()->isHidden());

    dialog->field()->clear();
    QTest::keyClicks(dialog->field(), QStringLiteral("Mars/Base"));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->message()->isHidden());
    EXPECT_EQ(dialog->message()->text(), t()->calendarInvalidZone());
    // The condition is never met, so this just runs the event loop for 50 ms, time enough for a
    // wrong close to show in done.
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(done);
    EXPECT_TRUE(dialog->isVisible());

    // A wrongly cased id is not the zone either.
    dialog->field()->setText(QStringLiteral("europe/moscow"));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    EXPECT_FALSE(done);

    // An empty field means the device zone.
    dialog->field()->setText(QStringLiteral("   "));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    finish();
    // An optional without a value never equals a QString, so this also tells the empty answer from
    // a dismissal.
    EXPECT_EQ(result, QString());
}

TEST_F(ZonePickerTest, TypedPickedAndDeviceChoices)
{
    // Typing filters, Enter takes the highlighted suggestion, Apply closes with it.
    ZonePickerDialog* dialog = open();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->field(), QStringLiteral("new_y"));
    EXPECT_EQ(rows(dialog->suggestions()), QStringList { "America/New_York" });
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("America/New_York"));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    finish();
    EXPECT_EQ(result, QStringLiteral("America/New_York"));

    // The arrow keys move the highlight; a click on a suggestion picks it.
    dialog = open();
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog->field(), Qt::Key_Down);
    EXPECT_EQ(dialog->suggestions()->currentItem()->text(), QStringLiteral("Europe/Samara"));
    QListWidget* list = dialog->suggestions();
    // Item views take mouse events on their viewport, and visualItemRect() is in the viewport's
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("Europe/Moscow"));
    QTest::keyClicks(dialog->field(), QStringLiteral(" "));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    finish();
    EXPECT_EQ(result, QStringLiteral("Europe/Moscow"));

    // The device-zone button closes with the empty text whatever was typed.
    dialog = open(QStringLiteral("Asia/Tokyo"));
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->deviceButton(), Qt::LeftButton);
    finish();
    EXPECT_EQ(result, QString());
}

TEST_F(ZonePickerTest, ClosingTheWindowUnderTheDialogCountsAsDismissed)
{
    ASSERT_TRUE(open());
    // Takes the dialog down with its parent while the coroutine still waits for an answer;
    // finish() fails if that wait never ends.
    window.reset();
    finish();
    EXPECT_FALSE(result);
}

} // namespace

/*
 * Drives Celebrations::play() against a temporary home, with the clock fixed at 10:00 on 5 March
 * 2026. A call picks up to three items missing from the history file, writes them there with a
 * marker for the day, then shows a card and ends when that card closes. start() launches the call,
 * a test waits for the dialog or for the end, and thank() closes the card. The busy state is
 * shared by all calls, so a test has to let one call end before it expects another to show a card.
 */
#include "base/app_paths.h"
#include "base/clock.h"
#include "calendar.h"
#include "features/celebrate/celebration_card.h"
#include "features/celebrate/celebrations.h"
#include "l10n/l10n.h"
#include "offline.h"
#include "theme.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <sys/stat.h>

using namespace testsupport;

namespace {

// A play call left running while the test looks at the window.
struct Running {
    // The running call reports through references to `done` and `error`, so this object has to
    // stay at one address while it runs; start() therefore hands it out in a unique_ptr.
    bool done = false;
    std::exception_ptr error;
    QCoro::Task<void> runner;
};

std::unique_ptr<Running> start(QWidget* context, const QList<QJsonObject>& items)
{
    auto running = std::make_unique<Running>();
    // play() runs at once up to its first wait. A call with nothing to write or show is therefore
    // already done when start() returns, and tests check `done` without waiting.
    running->runner = detail::runInto(Celebrations::play(context, items), running->done, running->error);
    return running;
}

// Holds the one storage thread, so a write asked meanwhile waits behind it: its own write stops
// at opening a pipe that nobody reads until release().
class StorageHold {
public:
    // `dir` must already exist, because the pipe is created inside it; check ok() before relying
    // on the hold, and call release() before the object goes.
    explicit StorageHold(const QString& dir)
        : m_path(dir + QStringLiteral("/hold"))
    {
        // The pipe takes the name of the temporary file that writeAtomicString() opens. Opening a
        // pipe for writing blocks until someone opens it for reading, and that keeps the storage
        // thread occupied.
        m_ok = mkfifo(QFile::encodeName(m_path + QStringLiteral(".tmp")).constData(), 0600) == 0;
        if (m_ok)
            m_runner = detail::runInto(writeAtomicString(m_path, QStringLiteral("x")), m_done, m_written, m_error);
    }
    bool ok() const { return m_ok; }
    void release()
    {
        // Opening the reading end frees the blocked writer. Waiting for `m_done` afterwards
        // matters because the write still refers to members of this object.
        QFile pipe(m_path + QStringLiteral(".tmp"));
        if (pipe.open(QIODevice::ReadOnly))
            pipe.readAll();
        ASSERT_TRUE(waitUntil([this] { return m_done; }));
    }

private:
    QString m_path;
    bool m_ok = false;
    bool m_done = false;
    std::optional<FileResult> m_written;
    std::exception_ptr m_error;
    QCoro::Task<void> m_runner;
};

// The id doubles as the title in capitals: "a" is shown as «A».
QList<QJsonObject> achievements(const QStringList& ids)
{
    QList<QJsonObject> out;
    for (const QString& id : ids)
        out << QJsonObject { { "id", id }, { "kind", "achievement" }, { "title", id.toUpper() } };
    return out;
}

class CelebrationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The history file's path follows from this folder, so each test starts without a history.
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        setTextLanguage(QStringLiteral("en"));
        AppMotion::setReducedOverride(true);
        // A fixed day makes the marker predictable: "day:2026-03-05".
        appclock::set([] { return QDateTime(QDate(2026, 3, 5), QTime(10, 0)); });
        window.resize(1440, 900);
        // A child of the window, so a test can delete the calling view while the window lives on.
        // The dialog is looked up from the window.
        context = new QWidget(&window);
    }
    void TearDown() override
    {
        // The clock, the motion override and the support folder are process-wide and would leak
        // into later tests.
        appclock::set({});
        AppMotion::setReducedOverride(std::nullopt);
        setAppSupportDirForTesting({});
    }

    QString path() const { return Celebrations::file(); }
    void writeFile(const QByteArray& content) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QStringList fileList() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return { QStringLiteral("<missing>") };
        QStringList out;
        for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).array())
            out << v.toString();
        return out;
    }
    CelebrationDialog* dialog() const { return window.findChild<CelebrationDialog*>(); }
    QStringList shownLines() const { return dialog() ? dialog()->card()->lines() : QStringList {}; }
    // Closes the card with its button and waits for the call to end.
    void thank(Running& running) const
    {
        // Stops here when no card is showing, as the next line would follow a null pointer.
        ASSERT_NE(dialog(), nullptr);
        dialog()->card()->thanksButton()->click();
        ASSERT_TRUE(waitUntil([&running] { return running.done; }));
        EXPECT_FALSE(running.error);
    }

    TempHome home;
    QWidget window;
    QWidget* context = nullptr;
};

// ---- Deciding and recording ----

TEST_F(CelebrationsTest, FirstCardOfTheDayTakesThreeNewItemsAndRecordsThem)
{
    // Five new items, of which "a", "b" and "c" fit on the card; "d" and "e" must not reach the
    // file, or they would never be celebrated.
    auto running = start(context, achievements({ "a", "b", "c", "d", "e" }));
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    EXPECT_TRUE(Celebrations::busy());
    EXPECT_EQ(shownLines(),
        QStringList({ "Achievement «A» is yours", "Achievement «B» is yours", "Achievement «C» is yours" }));
    // Read while the card is still open, which shows that recording comes before showing.
    EXPECT_EQ(fileList(), QStringList({ "day:2026-03-05", "a", "b", "c" }));
    // The mask covers the group and other bits, so only the owner may have access.
    EXPECT_EQ(QFile(path()).permissions() & 0x0077, QFileDevice::Permissions {});
    thank(*running);
    EXPECT_FALSE(Celebrations::busy());

    // Later the same day: nothing, and the new items stay unrecorded for another day.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Today's marker is already in the file, so the call ends inside start().
    auto again = start(context, achievements({ "f", "g" }));
    EXPECT_TRUE(again->done);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(fileList(), QStringList({ "day:2026-03-05", "a", "b", "c" }));
}

TEST_F(CelebrationsTest, ItemsAlreadyCelebratedAreSkipped)
{
    writeFile(R"(["day:2026-03-01", "a", "b"])");
    auto running = start(context, achievements({ "a", "b", "c" }));
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(shownLines(), QStringList({ "Achievement «C» is yours" }));
    // The older day's marker does not block today. New entries go at the end: first the marker,
    // then the item.
    EXPECT_EQ(fileList(), QStringList({ "day:2026-03-01", "a", "b", "day:2026-03-05", "c" }));
    thank(*running);

    // Nothing new at all: no card, no marker for the day.
    writeFile(R"(["a"])");
    // The rewritten file has no marker for today, so the call ends because "a" is known and not
    // because the day is used up.
    auto none = start(context, achievements({ "a" }));
    EXPECT_TRUE(none->done);
    EXPECT_EQ(fileList(), QStringList({ "a" }));
}

TEST_F(CelebrationsTest, HistoryReadsLenientlyAndKeepsItsLast200)
{
    // Content that is not a JSON array reads as an empty history, while a number inside an array
    // is kept as text: 1 becomes "1".
    const struct {
        const char* name;
        std::optional<QByteArray> content; // none: the file is absent
        QStringList expected;
    } cases[] = {
        { "absent", std::nullopt, {} },
        { "not json", "day:2026", {} },
        { "an object", R"({"a": 1})", {} },
        { "mixed entries", R"([1, "a"])", { "1", "a" } },
    };
    for (const auto& c : cases) {
        QFile::remove(path());
        if (c.content)
            writeFile(*c.content);
        EXPECT_EQ(Celebrations::shown(), c.expected) << c.name;
    }
    // A folder where the file should be cannot be read either.
    QFile::remove(path());
    ASSERT_TRUE(QDir().mkpath(path()));
    EXPECT_EQ(Celebrations::shown(), QStringList {});
    QDir(path()).removeRecursively();

    // 200 old entries plus the marker, "x" and "y" make 203. The three oldest, old0 to old2, drop
    // out, so old3 comes first and the new ones take positions 197 to 199.
    QStringList full;
    for (int i = 0; i < 200; ++i)
        full << QStringLiteral("old%1").arg(i);
    writeFile(QJsonDocument(QJsonArray::fromStringList(full)).toJson());
    auto running = start(context, achievements({ "x", "y" }));
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    const QStringList kept = fileList();
    EXPECT_EQ(kept.size(), 200);
    EXPECT_EQ(kept.first(), QStringLiteral("old3"));
    EXPECT_EQ(kept.mid(197), QStringList({ "day:2026-03-05", "x", "y" }));
    thank(*running);
}

// ---- Overlap, failures and vanishing views ----

TEST_F(CelebrationsTest, OverlappingCallReturnsAtOnceWithoutRecording)
{
    auto first = start(context, achievements({ "a" }));
    // The first call is still waiting for its write, so this one finds play() busy and gives up;
    // "b" stays out of the file and can be celebrated another time.
    auto second = start(context, achievements({ "b" }));
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(second->error);
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(fileList(), QStringList({ "day:2026-03-05", "a" }));
    EXPECT_EQ(window.findChildren<CelebrationDialog*>().size(), 1);
    thank(*first);
}

TEST_F(CelebrationsTest, FailedWriteShowsNothingAndLeavesTheNextCallFree)
{
    // The write goes through a temporary file next to the history; a folder in its place stops it.
    ASSERT_TRUE(QDir().mkpath(path() + QStringLiteral(".tmp")));
    auto failed = start(context, achievements({ "a" }));
    ASSERT_TRUE(waitUntil([&failed] { return failed->done; }));
    // The failure reaches the caller as an exception, and the busy state is cleared all the same.
    EXPECT_TRUE(failed->error);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(Celebrations::busy());

    QDir(path() + QStringLiteral(".tmp")).removeRecursively();
    // The same item gets its card now: the failed write used up neither "a" nor the day.
    auto later = start(context, achievements({ "a" }));
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    thank(*later);
}

TEST_F(CelebrationsTest, ViewGoneDuringTheWriteShowsNothingButCountsTheItems)
{
    // Nothing has created the support folder yet, and the pipe needs it.
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/support")));
    StorageHold hold(home.path() + QStringLiteral("/support"));
    ASSERT_TRUE(hold.ok());
    // Its write queues behind the held one, so the call is certain to be waiting when the view is
    // deleted on the next line.
    auto running = start(context, achievements({ "a", "b" }));
    delete context;
    hold.release();
    ASSERT_TRUE(waitUntil([&running] { return running->done; }));
    EXPECT_FALSE(running->error);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(Celebrations::busy());
    // The write was already asked for, so it completes and the items count as celebrated although
    // no card appeared.
    EXPECT_EQ(fileList(), QStringList({ "day:2026-03-05", "a", "b" }));
}

TEST_F(CelebrationsTest, WindowClosedUnderTheCardEndsTheCall)
{
    // A window of its own on the heap, because the test deletes it with the dialog inside; the
    // fixture's window must survive.
    auto* other = new QWidget;
    other->resize(800, 600);
    auto running = start(new QWidget(other), achievements({ "a" }));
    ASSERT_TRUE(waitUntil([other] { return other->findChild<CelebrationDialog*>() != nullptr; }));
    delete other;
    // Nobody presses the button here: the dialog's destruction alone has to wake the call, or it
    // would stay busy for good.
    EXPECT_TRUE(waitUntil([&running] { return running->done; }));
    EXPECT_FALSE(Celebrations::busy());
    // The items were recorded before the card showed: they do not come back.
    EXPECT_EQ(fileList(), QStringList({ "day:2026-03-05", "a" }));
}

// ---- Words, colour and badge ----

TEST_F(CelebrationsTest, PhraseColourAndIconFollowTheKind)
{
    // The level may be text or a number. An unknown sphere such as "garden" yields an empty name
    // and the colour of "other". A chapter is violet even when it names a sphere, and an unknown
    // kind such as "streak" shows its bare title with the same icon as an achievement.
    const struct {
        QJsonObject item;
        QString phrase;
        QColor color;
        char16_t icon;
    } cases[] = {
        { { { "kind", "level" }, { "sphere", "sleep" }, { "level", "4" } }, "Sleep: new level — 4",
            Cat::sphere(u"sleep").color(context), 0xf1e1 },
        { { { "kind", "level" }, { "sphere", "garden" }, { "level", 2 } }, ": new level — 2",
            Cat::of(u"other").color(context), 0xf1e1 },
        { { { "kind", "chapter" }, { "title", "Spring" }, { "sphere", "sleep" } },
            "Chapter «Spring» is closed and joins the book", tokens(context).violet, 0xea19 },
        { { { "kind", "return" }, { "title", "a week away" } }, "Welcome back: a week away",
            Cat::of(u"other").color(context), 0xeb7a },
        { { { "kind", "achievement" }, { "title", "Early bird" }, { "sphere", "health" } },
            "Achievement «Early bird» is yours", Cat::sphere(u"health").color(context), 0xea3f },
        { { { "kind", "streak" }, { "title", "Ten days" } }, "Ten days", Cat::of(u"other").color(context), 0xea3f },
    };
    for (const auto& c : cases) {
        const QString name = QJsonDocument(c.item).toJson(QJsonDocument::Compact);
        EXPECT_EQ(Celebrations::phrase(c.item), c.phrase) << name.toStdString();
        EXPECT_EQ(Celebrations::color(context, c.item), c.color) << name.toStdString();
        // Stops before the next line follows a null pointer.
        ASSERT_NE(Celebrations::icon(c.item).material(), nullptr);
        EXPECT_EQ(Celebrations::icon(c.item).material()->codepoint, c.icon) << name.toStdString();
    }
    // Were these two colours equal, the rows above could not tell a sphere's own colour from the
    // fallback.
    EXPECT_NE(Cat::sphere(u"sleep").color(context), Cat::of(u"other").color(context));
}

TEST_F(CelebrationsTest, CardTakesColourAndBadgeFromTheFirstItem)
{
    // The chapter comes first and decides the colour and the badge; the level only adds the second
    // line.
    QList<QJsonObject> items {
        { { "id", "c1" }, { "kind", "chapter" }, { "title", "Spring" }, { "emoji", "📖" } },
        { { "id", "l1" }, { "kind", "level" }, { "sphere", "sleep" }, { "level", "4" } },
    };
    auto running = start(context, items);
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    const CelebrationCard* card = dialog()->card();
    EXPECT_EQ(card->color(), tokens(context).violet);
    EXPECT_EQ(card->emoji(), QStringLiteral("📖"));
    EXPECT_EQ(card->lines().value(1), QStringLiteral("Sleep: new level — 4"));
    thank(*running);
}

TEST_F(CelebrationsTest, AHugeTitleAndEmojiAreRecordedFirstAndShownCut)
{
    // 512,000 characters, used for both the title and the emoji. The history stores just the id,
    // so the size does not reach the file.
    const QString huge(500 * 1024, QLatin1Char('x'));
    auto running = start(context, { { { "id", "big" }, { "kind", "return" }, { "title", huge }, { "emoji", huge } } });
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(fileList(), QStringList({ "day:2026-03-05", "big" }));
    EXPECT_LE(dialog()->card()->emoji().size(), 33);
    // The limit applies to every text in the dialog, with room for one character beyond
    // kMaxShownChars.
    for (const StyledText* text : dialog()->findChildren<StyledText*>())
        EXPECT_LE(text->shownText().size(), StyledText::kMaxShownChars + 1);
    thank(*running);
}

} // namespace

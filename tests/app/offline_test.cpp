/*
 * Checks the offline cache from the key's file name up to the storage lock, and then the widget
 * that shows a picture file. The cache tests share a fixture that puts the support folder in a
 * temporary home and fixes the time, so paths and stamps can be compared exactly. Coroutines are
 * run to their end inside each test, either singly or started together to see how they queue.
 * Entries are checked both through the cache's own read and straight from disk, which also lets a
 * test plant broken files or block a path.
 */
#include "base/app_paths.h"
#include "base/clock.h"
#include "offline.h"
#include "support/await.h"
#include "support/temp_dir.h"
#include "ui/file_image.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>
#include <QtGui/QPainter>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Every test gets its own support folder and a pinned clock.
class DiskCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setAppSupportDirForTesting(m_home.file(QStringLiteral("support")));
        // The clock reads m_now at every call, so a test can change the time by assigning the
        // member.
        appclock::set([this] { return m_now; });
    }
    void TearDown() override
    {
        // The clock function holds a pointer to this fixture and must be removed before the
        // fixture is destroyed.
        appclock::set({});
        setAppSupportDirForTesting({});
    }

    // Gives an empty string when the folder cannot be had. Otherwise the folder exists on return,
    // which putFile() counts on when it plants an entry before any write.
    QString offline() { return QCoro::waitFor(offlineDir()); }
    QString cacheFile(const QString& key) { return offline() + QLatin1Char('/') + DiskCache::fileName(key); }
    void putFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // A fatal failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A missing file and an empty one both give an empty array, so existence has to be checked
    // separately.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Counts folders and hidden names too, so a leftover shows up whatever its kind.
    static QStringList tmpFiles(const QString& dir)
    {
        return QDir(dir).entryList(
            { QStringLiteral("*.tmp") }, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    testsupport::TempHome m_home;
    // The odd 123 ms make a stamp that loses its milliseconds fail the comparison.
    QDateTime m_now = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC);
};

TEST_F(DiskCacheTest, FileNameIsPaddedBase64UrlOfTheKeyAndStaysInsideTheFolder)
{
    // The key's UTF-8 bytes are encoded, with "-" and "_" in place of "+" and "/" and the "="
    // padding kept. Three "?" are 3F 3F 3F, in groups of six bits 15, 51, 60, 63: plain base64
    // gives "Pz8/", and here the last character becomes "_". The four Cyrillic letters are eight
    // bytes, hence twelve characters with one "=".
    const struct {
        QString key;
        QString name;
    } cases[] = {
        { QStringLiteral("/api/home?brief=1"), QStringLiteral("L2FwaS9ob21lP2JyaWVmPTE=.json") },
        { QStringLiteral("a"), QStringLiteral("YQ==.json") },
        { QStringLiteral("???"), QStringLiteral("Pz8_.json") }, // "/" in plain base64
        { QStringLiteral("../.."), QStringLiteral("Li4vLi4=.json") },
        { QStringLiteral("?&/.."), QStringLiteral("PyYvLi4=.json") },
        { QStringLiteral("ключ"), QStringLiteral("0LrQu9GO0Yc=.json") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(DiskCache::fileName(c.key), c.name);
        EXPECT_EQ(DiskCache::fileName(c.key), DiskCache::fileName(QString(c.key)));
    }

    // Whatever the key, the entry lands in the offline folder and reads back by the same key.
    const QString dir = offline();
    for (const QString& key : { QStringLiteral("/api/home?brief=1"), QStringLiteral("../../../escape"),
             QStringLiteral("/a/b&c=..%2F"), QStringLiteral("..") }) {
        SCOPED_TRACE(key.toStdString());
        const QJsonObject data { { QStringLiteral("key"), key } };
        QCoro::waitFor(DiskCache::write(key, data));
        // absolutePath() drops the last part of the path, so a "/" left in the name would give a
        // deeper folder and fail here.
        EXPECT_EQ(
            QFileInfo(dir + QLatin1Char('/') + DiskCache::fileName(key)).absolutePath(), QDir(dir).absolutePath());
        const auto entry = QCoro::waitFor(DiskCache::read(key));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->data, data);
    }
    // Looks at the home itself: an entry written beside the support folder would appear as a
    // second name.
    const QStringList outside = QDir(m_home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(outside, QStringList { QStringLiteral("support") });
}

TEST_F(DiskCacheTest, ReadGivesNoneForAnythingButATimeAndAnObject)
{
    const struct {
        const char* name;
        QByteArray content;
        bool readable;
    } cases[] = {
        { "valid", R"({"at":"2024-05-01T10:20:30.123Z","data":{"a":1}})", true },
        { "microseconds", R"({"at":"2024-05-01T10:20:30.123456Z","data":{"a":1}})", true },
        { "at not a time", R"({"at":"yesterday","data":{"a":1}})", false },
        { "at a number", R"({"at":1714558830,"data":{"a":1}})", false },
        { "at missing", R"({"data":{"a":1}})", false },
        { "data a list", R"({"at":"2024-05-01T10:20:30.123Z","data":[1,2]})", false },
        { "data a text", R"({"at":"2024-05-01T10:20:30.123Z","data":"x"})", false },
        { "data missing", R"({"at":"2024-05-01T10:20:30.123Z"})", false },
        { "top level list", R"([{"at":"2024-05-01T10:20:30.123Z","data":{}}])", false },
        { "cut short", R"({"at":"2024-05-01T10:20:30.123Z","data":{"a")", false },
        { "empty file", "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses one file, and opening it truncates, so nothing of the previous content
        // remains.
        putFile(cacheFile(QStringLiteral("/api/x")), c.content);
        const auto entry = QCoro::waitFor(DiskCache::read(QStringLiteral("/api/x")));
        // Fatal on a mismatch, so the entry below is dereferenced only when there is one.
        ASSERT_EQ(entry.has_value(), c.readable);
        if (c.readable) {
            // Holds for the microseconds case as well: .123456 is read as 123 ms, the finest step
            // QDateTime keeps.
            EXPECT_EQ(entry->at, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), Qt::UTC));
            EXPECT_EQ(entry->data.value(QStringLiteral("a")).toInt(), 1);
        }
    }
    EXPECT_FALSE(QCoro::waitFor(DiskCache::read(QStringLiteral("/never/written"))));
}

TEST_F(DiskCacheTest, WriteStampsUtcTimeAndKeepsFilesPrivate)
{
    // Noon at three hours east of UTC has to be stored as 09:00. The 5 ms check that the fraction
    // is padded to three digits, ".005".
    m_now = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 5), QTimeZone(3 * 3600));
    const QJsonObject data { { QStringLiteral("items"), QJsonArray { 1, 2 } }, { QStringLiteral("ok"), true } };
    QCoro::waitFor(DiskCache::write(QStringLiteral("/api/home?brief=1"), data));

    const QString file = cacheFile(QStringLiteral("/api/home?brief=1"));
    const QJsonObject stored = QJsonDocument::fromJson(readFile(file)).object();
    EXPECT_EQ(stored.value(QStringLiteral("at")).toString(), QStringLiteral("2024-05-01T09:00:00.005Z"));
    EXPECT_EQ(stored.value(QStringLiteral("data")).toObject(), data);

    const auto entry = QCoro::waitFor(DiskCache::read(QStringLiteral("/api/home?brief=1")));
    ASSERT_TRUE(entry);
    // QDateTime compares instants, so the UTC time read back equals the local one with its offset.
    EXPECT_EQ(entry->at, m_now);
    EXPECT_EQ(entry->data, data);

    using P = QFileDevice;
    // Qt also reports separate bits for the current user; the mask leaves only owner, group and
    // others. What must remain is 0600 for the file and 0700 for the two folders.
    const auto modeBits = P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadGroup | P::WriteGroup | P::ExeGroup
        | P::ReadOther | P::WriteOther | P::ExeOther;
    EXPECT_EQ(QFile::permissions(file) & modeBits, P::ReadOwner | P::WriteOwner);
    for (const QString& dir : { appSupportDir(), offline() }) {
        SCOPED_TRACE(dir.toStdString());
        EXPECT_EQ(QFile::permissions(dir) & modeBits, P::ReadOwner | P::WriteOwner | P::ExeOwner);
    }
    EXPECT_TRUE(tmpFiles(offline()).isEmpty());
}

TEST_F(DiskCacheTest, FailedWriteIsSilentAndKeepsTheOlderEntry)
{
    const QString key = QStringLiteral("/api/day");
    QCoro::waitFor(DiskCache::write(key, { { QStringLiteral("v"), 1 } }));
    // A folder where the ".tmp" file must go blocks the write even for root.
    ASSERT_TRUE(QDir().mkpath(cacheFile(key) + QStringLiteral(".tmp")));
    // The new content cannot get as far as replacing the entry. waitFor would rethrow an
    // exception, so returning normally is part of the check, and version 1 must still be there.
    QCoro::waitFor(DiskCache::write(key, { { QStringLiteral("v"), 2 } }));
    const auto entry = QCoro::waitFor(DiskCache::read(key));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->data.value(QStringLiteral("v")).toInt(), 1);

    // No folder at all: every write is dropped, every read gives none.
    putFile(m_home.file(QStringLiteral("plain-file")), "x");
    // The parent of this path is a plain file, so no folder can be made under it, whatever the
    // user's rights.
    setAppSupportDirForTesting(m_home.file(QStringLiteral("plain-file/support")));
    EXPECT_EQ(offline(), QString());
    QCoro::waitFor(DiskCache::write(key, { { QStringLiteral("v"), 3 } }));
    EXPECT_FALSE(QCoro::waitFor(DiskCache::read(key)));
}

TEST_F(DiskCacheTest, ConcurrentWritesOfOneKeyLeaveOneValidFileWithTheLast)
{
    const QString key = QStringLiteral("/api/tasks");
    // Large bodies make an interleaved ".tmp" show up as broken JSON.
    const QString filler(20000, QLatin1Char('x'));
    // The key and the filler are taken by value, which copies them into the coroutine's frame,
    // where they last through every suspension.
    auto writeAll = [](QString key, QString filler) -> QCoro::Task<void> {
        std::vector<QCoro::Task<void>> writes;
        for (int i = 0; i < 50; ++i)
            writes.push_back(DiskCache::write(key, { { QStringLiteral("n"), i }, { QStringLiteral("pad"), filler } }));
        // Awaiting begins only after all 50 writes have been asked for, so they overlap instead of
        // each waiting for the one before.
        for (auto& write : writes)
            co_await write;
    };
    QCoro::waitFor(writeAll(key, filler));

    const auto entry = QCoro::waitFor(DiskCache::read(key));
    ASSERT_TRUE(entry);
    // Numbers run from 0 to 49, so 49 is the last one asked for: the order of the calls decides,
    // not which write happens to finish last.
    EXPECT_EQ(entry->data.value(QStringLiteral("n")).toInt(), 49);
    EXPECT_EQ(entry->data.value(QStringLiteral("pad")).toString(), filler);
    // Hidden names are listed as well; one exact name means that no temporary file was left
    // behind.
    EXPECT_EQ(QDir(offline()).entryList(QDir::Files | QDir::Hidden), QStringList { DiskCache::fileName(key) });
}

TEST_F(DiskCacheTest, WriteAtomicStringReplacesWholeOrReportsTheError)
{
    const QString path = m_home.file(QStringLiteral("store.json"));
    for (const bool flush : { false, true }) {
        SCOPED_TRACE(flush);
        // The old text is the longer one, so writing over it without truncating would leave its
        // tail and fail the byte comparison.
        putFile(path, "old content that is longer than the new one");
        const QString text = QStringLiteral("{\"ключ\":%1}").arg(flush);
        const FileResult result = QCoro::waitFor(writeAtomicString(path, text, flush));
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(readFile(path), text.toUtf8());
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
    }

    // Missing parent folders are not created. The failure comes back as a result with a text, not
    // as an exception.
    const FileResult missing
        = QCoro::waitFor(writeAtomicString(m_home.file(QStringLiteral("no/such/dir/f")), QStringLiteral("x")));
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST_F(DiskCacheTest, StorageLockRunsTheActionAndKeepsItAlive)
{
    // The captured value must survive the action's suspension.
    auto counter = std::make_shared<int>(41);
    // The action's return value passes through the lock: 41 becomes 42, seen both in the result
    // and through the shared pointer.
    const int result = QCoro::waitFor(withStorageLock([counter]() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(1ms);
        co_return ++*counter;
    }));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(*counter, 42);

    bool ran = false;
    // An action that returns nothing takes the same path, so both kinds of task are covered.
    QCoro::waitFor(withStorageLock([&ran]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    }));
    EXPECT_TRUE(ran);
}

TEST_F(DiskCacheTest, StorageLockRunsStepsOneAfterAnotherInTheOrderAsked)
{
    // Each step suspends between its read and its write; a failed step still hands the lock on.
    auto log = std::make_shared<QStringList>();
    const auto step = [log](QString name, bool fail) {
        // This closure is destroyed when step returns, while its coroutine may still be asleep or
        // not yet begun. The coroutine reads log, name and fail from the closure, so the lock has
        // to keep a copy of it until the action ends.
        const auto action = [log, name, fail]() -> QCoro::Task<void> {
            log->append(name + QStringLiteral(" reads"));
            co_await QCoro::sleepFor(5ms);
            // Thrown after the read and before the write, so a failed step leaves only its "reads"
            // line in the log.
            if (fail)
                throw std::runtime_error("the write failed");
            log->append(name + QStringLiteral(" writes"));
        };
        return withStorageLock(action);
    };
    QCoro::Task<void> first = step(QStringLiteral("a"), false);
    // Nothing was in flight: the first step started at once.
    EXPECT_EQ(*log, QStringList { QStringLiteral("a reads") });
    QCoro::Task<void> second = step(QStringLiteral("b"), true);
    QCoro::Task<void> third = step(QStringLiteral("c"), false);
    // The last step is awaited first: it can end only once the first two have released the lock.
    // The second one's exception stays in its task until that task is awaited on the next line.
    testsupport::await(std::move(third));
    EXPECT_THROW(testsupport::await(std::move(second)), std::runtime_error);
    testsupport::await(std::move(first));
    // Without the lock, all three "reads" would come before the first "writes", because each step
    // sleeps 5 ms in between. Here a step's lines stay together, and "b" has only one.
    EXPECT_EQ(*log,
        (QStringList { QStringLiteral("a reads"), QStringLiteral("a writes"), QStringLiteral("b reads"),
            QStringLiteral("c reads"), QStringLiteral("c writes") }));
}

TEST(FileImageTest, DecodesAtCacheWidthAndFitsTheBox)
{
    testsupport::TempHome home;
    const QString file = home.file(QStringLiteral("wide.png"));
    // Twice as wide as high, so in a square box the three ways of fitting give different pictures.
    QImage source(400, 200, QImage::Format_RGB32);
    source.fill(Qt::red);
    ASSERT_TRUE(source.save(file));

    const struct {
        const char* name;
        Qt::AspectRatioMode fit;
        std::optional<int> cacheWidth;
        // The height follows the width: a cache width of 50 decodes 400x200 to 50x25. A cache
        // width above the file's own, such as 800, does not enlarge it.
        QSize decoded;
        bool topIsImage; // in a square box a 2:1 picture only reaches the top when it covers
    } cases[] = {
        { "contain", Qt::KeepAspectRatio, std::nullopt, QSize(400, 200), false },
        { "cover", Qt::KeepAspectRatioByExpanding, 50, QSize(50, 25), true },
        { "stretch", Qt::IgnoreAspectRatio, 100, QSize(100, 50), true },
        { "cache wider than the file", Qt::KeepAspectRatio, 800, QSize(400, 200), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fileImage() is given no parent here, so the test owns the widget and deletes it.
        std::unique_ptr<FileImage> view(fileImage(file, c.fit, 100, 100, c.cacheWidth));
        EXPECT_EQ(view->image().size(), c.decoded);
        EXPECT_EQ(view->size(), QSize(100, 100));
        const QImage shot = view->grab().toImage();
        EXPECT_EQ(shot.pixelColor(50, 50), QColor(Qt::red));
        // Fitted inside the 100x100 box, the picture is 100x50 and covers rows 25 to 74, so row 5
        // is not red. Covering the box scales it to 200x100 and stretching to 100x100, and both
        // reach row 5.
        EXPECT_EQ(shot.pixelColor(50, 5) == QColor(Qt::red), c.topIsImage);
    }

    // A file that does not exist still gives a widget, only with a null image.
    std::unique_ptr<FileImage> missing(fileImage(home.file(QStringLiteral("none.png")), Qt::KeepAspectRatio));
    EXPECT_TRUE(missing->image().isNull());
    missing->grab(); // paints nothing, and does not fail
}

} // namespace

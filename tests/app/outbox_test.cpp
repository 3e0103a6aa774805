/*
 * Checks a queue of unsent messages kept as a JSON list in one file: how records and attachments
 * turn to and from JSON, and how updates reach the disk. The plain tests call the conversions
 * directly. The OutboxTest cases put bytes in the file or go through add, replace and remove, then
 * compare what read and first return with the file itself and with size(). The outbox is one
 * shared instance, so the fixture points it at a folder of its own and resets it before each test.
 * FileWatch counts what happens to the file from outside, and SyncSeen stands in for the flush to
 * observe the order of a write.
 */
#include "base/app_paths.h"
#include "base/attachment.h"
#include "outbox.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

using namespace testsupport;

namespace {

class OutboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is set before the reset, so whatever the shared instance does from here on
        // concerns this test's folder and not the one of the test before.
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        Outbox::instance().resetForTesting();
    }
    void TearDown() override { setAppSupportDirForTesting({}); }

    QString offline() const { return home.path() + QStringLiteral("/support/offline"); }
    QString outboxFile() const { return offline() + QStringLiteral("/outbox.json"); }

    // Writes straight over the file, with no ".tmp" and no rename, as a change from outside the
    // outbox would. FileWatch counts it as one open and no replacement. The file closes on return,
    // so the bytes are there for the next reader.
    void writeRaw(const QByteArray& bytes)
    {
        // QFile creates a missing file but not a missing folder, and this may run before the
        // outbox has written anything.
        QDir().mkpath(offline());
        QFile file(outboxFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A file that cannot be opened gives the same empty bytes as an empty one, so callers that
    // must tell them apart compare with "[]". Each call opens the file, which FileWatch counts.
    QByteArray readRaw() const
    {
        QFile file(outboxFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Parses the file without going through Outbox, so it shows what is on disk rather than what
    // the outbox remembers. A missing file or broken JSON gives an empty list.
    QStringList cidsInFile() const
    {
        QStringList cids;
        for (const QJsonValue& v : QJsonDocument::fromJson(readRaw()).array())
            cids << v.toObject().value("cid").toString();
        return cids;
    }
    // Returns bare file names, not paths: callers put offline() in front before opening or
    // removing one.
    QStringList setAside() const
    {
        return QDir(offline()).entryList({ QStringLiteral("outbox.json.bad-*") }, QDir::Files);
    }

    // Google Test builds a new fixture for each test, so each has its own home. It is destroyed
    // after TearDown, when the outbox no longer points into it.
    TempHome home;
};

// What the file system saw happen to the outbox file: opens (every read opens it; a write opens only
// its ".tmp") and atomic replacements.
class FileWatch {
public:
    // The folder is watched rather than the file, because a rename puts a new file under the name
    // and a watch on the old one would not follow. The folder must already exist. The descriptor
    // does not block, so take() can stop once the queue is empty.
    explicit FileWatch(const QString& dir)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Closes are watched too: the kernel folds an event into an identical one just before it.
        inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_OPEN | IN_CLOSE | IN_MOVED_TO);
    }
    ~FileWatch() { ::close(m_fd); }

    struct Seen {
        int opens = 0;
        int replaced = 0;
    };
    // Drains the queue and counts only what came since the last call, so a call with its result
    // ignored starts a new count.
    Seen take()
    {
        Seen seen;
        // The events are read in place through a cast pointer, so the buffer needs their
        // alignment. The kernel hands over whole events only, so none is split between two reads.
        alignas(inotify_event) char buffer[16384];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events about the folder itself carry no name and have len 0. The exact
                // comparison leaves out "outbox.json.tmp" and the files set aside.
                if (event->len > 0 && qstrcmp(event->name, "outbox.json") == 0) {
                    seen.opens += (event->mask & IN_OPEN) ? 1 : 0;
                    seen.replaced += (event->mask & IN_MOVED_TO) ? 1 : 0;
                }
                // The length of an event varies with its name, padding included: a 16-byte header
                // and "outbox.json" padded to 16 bytes move on by 32.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return seen;
    }

private:
    int m_fd;
};

// The id and the name differ in both stem and case, so a test fails if one is used for the other.
Attachment photo(const QString& id = QStringLiteral("0123abcd.jpg"))
{
    return Attachment { id, QStringLiteral("Photo.JPG"), QStringLiteral("image"), false };
}

// Clearing the top bit shows in the expected values: the plain 64-bit hash of "a" is
// af63dc4c8601ec8c and becomes 2f63dc4c8601ec8c. "hello world" has that bit clear already and
// keeps its hash. These values must stay fixed, since a record without a cid is known only by the
// one derived from its text.
TEST(StableCid, IsFnv1aCutTo63BitsAsSixteenHexDigits)
{
    const struct {
        QString text;
        QString cid;
    } cases[] = {
        { "", "cbf29ce484222325" }, // no step: the basis itself, top bit and all
        { "a", "2f63dc4c8601ec8c" }, { "foobar", "05944171f73967e8" }, // padded
        { "hello world", "779a65e7023cd2e7" }, { QStringLiteral("Привет"), "0c0ef3aed579cbff" }, // over UTF-8 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(Queued::_stableCid(c.text), c.cid) << c.text.toStdString();

    // With the top bit cleared the first digit can be at most 7. The loop makes a different text
    // each time: for i = 1 it is "bb7919", two letters and then the number.
    static const QRegularExpression shape(QStringLiteral("^[0-7][0-9a-f]{15}$"));
    for (int i = 1; i < 500; ++i) {
        const QString text = QString(i % 37 + 1, QChar(u'a' + i % 26)) + QString::number(i * 7919);
        EXPECT_TRUE(shape.match(Queued::_stableCid(text)).hasMatch()) << text.toStdString();
    }
}

TEST(Queued, NewCidIsTwentyFourFreshHexDigits)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{24}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString cid = Queued::newCid();
        EXPECT_TRUE(shape.match(cid).hasMatch()) << cid.toStdString();
        seen.insert(cid);
    }
    // A set drops repeats, so a size of 100 means that no two of the cids were equal.
    EXPECT_EQ(seen.size(), 100);
    EXPECT_EQ(Queued(QStringLiteral("x")).cid.size(), 24);
}

TEST(Queued, ToJsonWritesOptionalKeysOnlyWhenSet)
{
    const QJsonObject plain = Queued(QStringLiteral("hi"), {}, QStringLiteral("main"), QStringLiteral("c1")).toJson();
    // Comparing the whole object also catches an extra key: "main" as the chat and a missing
    // status are left out, while "att" is written even when empty.
    EXPECT_EQ(plain, (QJsonObject { { "text", "hi" }, { "att", QJsonArray {} }, { "cid", "c1" } }));

    const QJsonObject full
        = Queued(QStringLiteral("hi"), { photo() }, QStringLiteral("chat-7"), QStringLiteral("c2"), 503).toJson();
    EXPECT_EQ(full.value("chat").toString(), "chat-7");
    EXPECT_EQ(full.value("send_status").toInt(), 503);
    EXPECT_EQ(full.value("att").toArray().first().toObject(),
        (QJsonObject {
            { "id", "0123abcd.jpg" }, { "name", "Photo.JPG" }, { "kind", "image" }, { "uploaded", false } }));
    // What is written reads back the same.
    EXPECT_EQ(Queued::fromJson(full),
        Queued(QStringLiteral("hi"), { photo() }, QStringLiteral("chat-7"), QStringLiteral("c2"), 503));
}

// A field of the wrong type falls back instead of failing the record. A cid counts only as a
// string, so the number 42 is ignored and the cid is derived from the text "hi". A status counts
// only as a whole number, so "429" and 4.5 both leave it unset. Text is the exception: the number
// 7 becomes "7".
TEST(Queued, FromJsonIsTolerant)
{
    const QString hiCid = Queued::_stableCid(QStringLiteral("hi"));
    const struct {
        const char* name;
        QJsonValue json;
        QString text, chat, cid;
        std::optional<int> status;
    } cases[] = {
        { "plain text", QJsonValue("hi"), "hi", "main", hiCid, {} },
        { "number", QJsonValue(42), "42", "main", Queued::_stableCid("42"), {} },
        { "numeric cid", QJsonObject { { "text", "hi" }, { "cid", 42 } }, "hi", "main", hiCid, {} },
        { "no cid", QJsonObject { { "text", "hi" } }, "hi", "main", hiCid, {} },
        { "no text", QJsonObject { { "cid", "c" } }, "", "main", "c", {} },
        { "numeric text", QJsonObject { { "text", 7 }, { "cid", "c" } }, "7", "main", "c", {} },
        { "other chat", QJsonObject { { "text", "hi" }, { "chat", "c9" }, { "cid", "c" } }, "hi", "c9", "c", {} },
        { "status", QJsonObject { { "text", "hi" }, { "cid", "c" }, { "send_status", 429 } }, "hi", "main", "c", 429 },
        { "text status", QJsonObject { { "text", "hi" }, { "cid", "c" }, { "send_status", "429" } }, "hi", "main", "c",
            {} },
        { "fractional status", QJsonObject { { "text", "hi" }, { "cid", "c" }, { "send_status", 4.5 } }, "hi", "main",
            "c", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Queued q = Queued::fromJson(c.json);
        EXPECT_EQ(q.text, c.text);
        EXPECT_EQ(q.chat, c.chat);
        EXPECT_EQ(q.cid, c.cid);
        EXPECT_EQ(q.sendStatus, c.status);
        EXPECT_TRUE(q.att.isEmpty());
    }
    // An attachment that is not an object is where tolerance ends: the record throws, and the
    // outbox tests below count such an entry as unreadable.
    EXPECT_THROW(Queued::fromJson(QJsonObject { { "text", "x" }, { "att", QJsonArray { "a.jpg" } } }), OutboxError);
}

// A missing or null name falls back to the id, and a missing kind to "file". Only a JSON true
// marks an attachment as uploaded: the text "true" and the number 1 leave it false.
TEST(Attachment, FromJsonFallsBackAndUploadedNeedsTrue)
{
    const struct {
        const char* name;
        QJsonObject json;
        Attachment expected;
    } cases[] = {
        { "full", { { "id", "ab.pdf" }, { "name", "A.pdf" }, { "kind", "file" }, { "uploaded", true } },
            { "ab.pdf", "A.pdf", "file", true } },
        { "bare id", { { "id", "ab.pdf" } }, { "ab.pdf", "ab.pdf", "file", false } },
        { "null name", { { "id", "ab.png" }, { "name", QJsonValue::Null }, { "kind", "image" } },
            { "ab.png", "ab.png", "image", false } },
        { "numeric id", { { "id", 12 } }, { "12", "12", "file", false } },
        { "text true", { { "id", "x" }, { "uploaded", "true" } }, { "x", "x", "file", false } },
        { "one", { { "id", "x" }, { "uploaded", 1 } }, { "x", "x", "file", false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Attachment::fromJson(c.json), c.expected);
    }
    EXPECT_EQ(photo("0123abcd.jpg").uploadId(), "0123abcd");
    // The upload id ends at the first dot, not the last, so "a.b.c" gives "a" and not "a.b".
    EXPECT_EQ(photo("a.b.c").uploadId(), "a");
    EXPECT_EQ(photo("nodot").uploadId(), "nodot");
}

TEST_F(OutboxTest, AttachmentFileStaysInsideItsFolder)
{
    const QString inside = home.path() + QStringLiteral("/support/attachments/0123abcd.jpg");
    EXPECT_EQ(await(photo().file()), inside);
    // The test makes no attachments folder itself; this is checked after file() has run, which
    // must leave the folder ready for use.
    EXPECT_TRUE(QDir(home.path() + QStringLiteral("/support/attachments")).exists());
    // Ids with either kind of slash, the two dot names and an embedded null character must give no
    // path at all, rather than a cleaned-up one.
    for (const QString id : { QStringLiteral("../x"), QStringLiteral("/etc/passwd"), QStringLiteral("a/b"),
             QStringLiteral("a\\b"), QStringLiteral(".."), QStringLiteral("."), QStringLiteral(""),
             QStringLiteral("x") + QChar(0) + QStringLiteral("y") })
        EXPECT_FALSE(await(photo(id).file())) << id.toStdString();
}

TEST_F(OutboxTest, PlainTextRecordReadsAsOneMainMessageWithStableCid)
{
    writeRaw(R"(["ring me back"])");
    // Two reads must give the same cid. A fresh one for each read would leave later remove and
    // replace calls with nothing to match.
    for (int read = 0; read < 2; ++read) {
        const QList<Queued> list = await(Outbox::read());
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].text, "ring me back");
        EXPECT_EQ(list[0].chat, "main");
        EXPECT_EQ(list[0].cid, Queued::_stableCid("ring me back"));
    }
    EXPECT_EQ(Outbox::instance().size(), 1);
    // An update keeps the derived cid, so later attempts carry the same one.
    await(Outbox::add(Queued(QStringLiteral("next"), {}, QStringLiteral("main"), QStringLiteral("n1"))));
    EXPECT_EQ(cidsInFile(), (QStringList { Queued::_stableCid("ring me back"), "n1" }));
}

TEST_F(OutboxTest, OneSendReadsTheFileOnceAndWritesItOncePerChange)
{
    // Written before the watch begins, so this open is not in the count below.
    writeRaw(R"([{"text":"older","cid":"o"}])");
    FileWatch watch(offline());
    // What the chat does around one message: load, queue it, deliver the older one, keep the new
    // one's status after a refused attempt, drop it once delivered, look for the next.
    EXPECT_EQ(await(Outbox::read()).size(), 1);
    Queued message(QStringLiteral("hello"), {}, QStringLiteral("main"), QStringLiteral("m"));
    await(Outbox::add(message));
    EXPECT_EQ(await(Outbox::first())->cid, "o");
    await(Outbox::remove(QStringLiteral("o")));
    EXPECT_EQ(await(Outbox::first())->cid, "m");
    message.sendStatus = 503;
    await(Outbox::replace(message));
    EXPECT_EQ(await(Outbox::first())->sendStatus, 503);
    await(Outbox::remove(QStringLiteral("m")));
    EXPECT_FALSE(await(Outbox::first()));
    // Taken before readRaw below, which would add an open of its own.
    FileWatch::Seen seen = watch.take();
    // The one open is the first read; the later calls are answered without opening the file again.
    // The four replacements are the add, the remove of "o", the replace and the remove of "m".
    EXPECT_EQ(seen.opens, 1);
    EXPECT_EQ(seen.replaced, 4);
    // Emptying the outbox leaves a file with an empty list; it does not delete the file.
    EXPECT_EQ(readRaw(), "[]");
    EXPECT_EQ(Outbox::instance().size(), 0);

    // A file that changed behind the outbox's back is read again, once.
    watch.take();
    writeRaw(R"([{"text":"from elsewhere","cid":"e"}])");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(await(Outbox::first())->cid, "e");
    await(Outbox::add(message));
    EXPECT_EQ(cidsInFile(), (QStringList { "e", "m" }));
    seen = watch.take();
    EXPECT_EQ(seen.opens, 1 + 1 + 1); // writeRaw, the read again, cidsInFile
    EXPECT_EQ(seen.replaced, 1);
}

TEST_F(OutboxTest, MissingFileIsEmptyAndKeepsSize)
{
    await(Outbox::add(Queued(QStringLiteral("a"))));
    ASSERT_EQ(Outbox::instance().size(), 1);
    QFile::remove(outboxFile());
    EXPECT_TRUE(await(Outbox::read()).isEmpty());
    EXPECT_FALSE(await(Outbox::first()));
    // size() keeps the last known count when the file is missing, so it can differ from the length
    // of the list that read() just returned.
    EXPECT_EQ(Outbox::instance().size(), 1);
}

TEST_F(OutboxTest, UpdatesStartedTogetherLandInTheOrderStarted)
{
    QSignalSpy sizes(&Outbox::instance(), &Outbox::sizeChanged);
    bool done[4] = {};
    // Marks a task's flag once it has finished. The flag is held by reference, so the array must
    // outlive the four coroutines, which the wait below sees to.
    auto run = [](QCoro::Task<void> task, bool& flag) -> QCoro::Task<void> {
        co_await std::move(task);
        flag = true;
    };
    // Started one after another without waiting, so each later step reads what the earlier wrote.
    auto a = run(Outbox::add(Queued(QStringLiteral("one"), {}, QStringLiteral("main"), QStringLiteral("c1"))), done[0]);
    auto b = run(Outbox::add(Queued(QStringLiteral("two"), {}, QStringLiteral("main"), QStringLiteral("c2"))), done[1]);
    // This replace starts before the add of "c1" is known to be done. Run ahead of that add it
    // would find no such cid and change nothing, and the first text would stay "one".
    auto c = run(
        Outbox::replace(Queued(QStringLiteral("ONE"), {}, QStringLiteral("main"), QStringLiteral("c1"))), done[2]);
    auto d = run(Outbox::add(Queued(QStringLiteral("three"), {}, QStringLiteral("x"), QStringLiteral("c3"))), done[3]);
    ASSERT_TRUE(waitUntil([&] { return done[0] && done[1] && done[2] && done[3]; }));

    const QList<Queued> list = await(Outbox::read());
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].text, "ONE");
    EXPECT_EQ(list[1].text, "two");
    EXPECT_EQ(list[2].chat, "x");
    EXPECT_EQ(await(Outbox::first())->cid, "c1");
    ASSERT_FALSE(sizes.isEmpty());
    // Only the last reported size is checked: two adds, a replace that adds nothing and a third
    // add end at 3.
    EXPECT_EQ(sizes.last().first().toInt(), 3);
    EXPECT_EQ(Outbox::instance().size(), 3);
    EXPECT_FALSE(QFile::exists(outboxFile() + ".tmp"));
}

TEST_F(OutboxTest, ReplaceKeepsPositionAndUnknownCidChangesNothing)
{
    for (const char* cid : { "c1", "c2", "c3" })
        await(Outbox::add(Queued(QStringLiteral("m"), {}, QStringLiteral("main"), QString::fromLatin1(cid))));
    const QByteArray before = readRaw();
    // An unknown cid must not be appended, so the file is compared byte for byte.
    await(Outbox::replace(Queued(QStringLiteral("stranger"), {}, QStringLiteral("main"), QStringLiteral("zz"))));
    EXPECT_EQ(readRaw(), before);

    Attachment sent = photo();
    sent.uploaded = true;
    // The middle one of three is replaced, so a version that removed the entry and appended the
    // new one would put it at index 2 and fail.
    await(Outbox::replace(Queued(QStringLiteral("m"), { sent }, QStringLiteral("main"), QStringLiteral("c2"), 502)));
    const QList<Queued> list = await(Outbox::read());
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].cid, "c2");
    EXPECT_EQ(list[1].sendStatus, 502);
    ASSERT_EQ(list[1].att.size(), 1);
    EXPECT_TRUE(list[1].att[0].uploaded);
}

TEST_F(OutboxTest, RemoveDropsEveryCopyOfTheCid)
{
    writeRaw(R"([{"text":"a","cid":"dup"},{"text":"b","cid":"keep"},{"text":"c","cid":"dup"}])");
    await(Outbox::remove(QStringLiteral("dup")));
    EXPECT_EQ(cidsInFile(), QStringList { "keep" });
    EXPECT_EQ(Outbox::instance().size(), 1);
    await(Outbox::remove(QStringLiteral("keep")));
    EXPECT_EQ(cidsInFile(), QStringList {});
    EXPECT_EQ(Outbox::instance().size(), 0);
}

TEST_F(OutboxTest, UnreadableFileIsSetAsideBeforeTheNextWrite)
{
    // None of these holds a single entry that can be saved, unlike the cases of the next test.
    const QByteArray cases[] = {
        "[{\"text\":\"unsent\",\"cid\":\"c", // cut short
        R"({"text":"not a list"})",
        R"([{"text":"x","att":["not an object"]}])",
    };
    for (const QByteArray& bad : cases) {
        SCOPED_TRACE(bad.toStdString());
        // Clears what the previous case set aside, so the count of one below belongs to this case
        // alone.
        for (const QString& old : setAside())
            QFile::remove(offline() + '/' + old);
        await(Outbox::add(Queued(QStringLiteral("earlier"))));
        await(Outbox::add(Queued(QStringLiteral("earlier too"))));
        // A known size of 2 lets the check after the read tell a kept count from one reset to 0.
        // It holds in later cases only because each one ends by removing the outbox file;
        // otherwise "n" would make it 3.
        ASSERT_EQ(Outbox::instance().size(), 2);
        writeRaw(bad);

        EXPECT_TRUE(await(Outbox::read()).isEmpty());
        EXPECT_EQ(Outbox::instance().size(), 2);
        EXPECT_TRUE(setAside().isEmpty()); // reading alone moves nothing

        await(Outbox::add(Queued(QStringLiteral("new"), {}, QStringLiteral("main"), QStringLiteral("n"))));
        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^outbox\\.json\\.bad-\\d{13}$")).match(aside[0]).hasMatch());
        QFile kept(offline() + '/' + aside[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bad);
        EXPECT_EQ(cidsInFile(), QStringList { "n" });
        // The add starts from an empty list, not from the two earlier messages, so the remembered
        // 2 gives way to 1.
        EXPECT_EQ(Outbox::instance().size(), 1);
        QFile::remove(outboxFile());
    }
}

TEST_F(OutboxTest, EntriesThatStillReadAreRescuedFromAnUnreadableFile)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int unreadable;
    };
    // In the last case the text of "b" holds an escaped quote, a bracket and a brace. Finding
    // where an entry ends therefore takes following strings and escapes; counting brackets alone
    // would cut "b" short.
    const Case cases[] = {
        { "one broken entry", R"([{"text":"a","cid":"a"},{"text":"x","att":[7]},{"text":"b","cid":"b"}])", 1 },
        { "cut short", R"([{"text":"a","cid":"a"}, {"text":"b","cid":"b"},{"text":"c","ci)", 1 },
        { "broken JSON inside", R"([{"text":"a","cid":"a"},{"text":tru},{"text":"b, \"]}","cid":"b"}])", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& old : setAside())
            QFile::remove(offline() + '/' + old);
        Outbox::instance().resetForTesting();
        writeRaw(c.bytes);

        // Reading hands out what still reads, in order, and moves nothing yet.
        QStringList cids;
        for (const Queued& q : await(Outbox::read()))
            cids << q.cid;
        EXPECT_EQ(cids, (QStringList { "a", "b" }));
        // Here the size follows the rescued entries, while a file with nothing to rescue leaves
        // the old count alone.
        EXPECT_EQ(Outbox::instance().size(), 2);
        EXPECT_TRUE(setAside().isEmpty());
        EXPECT_FALSE(Outbox::instance().takeRescue());

        // The first update sets the file aside and keeps the rescued messages.
        QSignalSpy told(&Outbox::instance(), &Outbox::rescued);
        // A remove sets the file aside just as an add does, and works on the rescued list: "a"
        // goes and "b" is written to the new file.
        await(Outbox::remove(QStringLiteral("a")));
        EXPECT_EQ(cidsInFile(), QStringList { "b" });
        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1);
        QFile kept(offline() + '/' + aside[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes);
        EXPECT_EQ(told.count(), 1);
        // Taking the rescue also clears it, so the second call below gets nothing. The path in it
        // is the full one, while setAside() gives only the name.
        const auto rescue = Outbox::instance().takeRescue();
        ASSERT_TRUE(rescue);
        EXPECT_EQ(rescue->unreadable, c.unreadable);
        EXPECT_EQ(rescue->aside, offline() + '/' + aside[0]);
        EXPECT_FALSE(Outbox::instance().takeRescue()); // told once
        QFile::remove(outboxFile());
    }
}

// What the flush saw, on the storage thread: whether the new message was already in place, and
// whether its add had already counted as done.
struct SyncSeen {
    // The members are static because sync receives nothing but an int and has no other way to
    // reach the test. They are atomic because the test's thread and the storage thread both use
    // them.
    static inline std::atomic<int> calls { 0 };
    static inline std::atomic<bool> renamedFirst { false };
    static inline std::atomic<bool> doneFirst { false };
    static inline std::atomic<bool> done { false };
    static inline std::atomic<int> result { 0 };
    // Not atomic, so it is set before the hook is installed and left alone while a write runs.
    static inline QString target;

    // Flushes nothing; it only looks at the state of things at the moment the flush is asked for.
    // A target that does not exist yet cannot be opened, which leaves renamedFirst false. The
    // flags only ever go to true here, so each case clears them first.
    static int sync(int)
    {
        ++calls;
        QFile file(target);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("\"fresh\""))
            renamedFirst = true;
        if (done)
            doneFirst = true;
        // A failure is reported the way fsync does it: a result of -1 with the reason in errno.
        if (result != 0)
            errno = EIO;
        return result;
    }
};

TEST_F(OutboxTest, AWriteReachesTheDiskBeforeItIsInPlaceAndBeforeItCounts)
{
    struct Case {
        const char* name;
        int syncResult;
    };
    for (const Case c : { Case { "flushed", 0 }, Case { "the flush fails", -1 } }) {
        SCOPED_TRACE(c.name);
        // With no file left from the case before, "fresh" can be found during the flush only if
        // this write was already renamed into place.
        QFile::remove(outboxFile());
        Outbox::instance().resetForTesting();
        SyncSeen::target = outboxFile();
        SyncSeen::calls = 0;
        SyncSeen::renamedFirst = SyncSeen::doneFirst = SyncSeen::done = false;
        SyncSeen::result = c.syncResult;
        Outbox::setSyncForTesting(&SyncSeen::sync);
        bool failed = false;
        // The flag comes in as a parameter and not as a capture: the lambda is a temporary that is
        // gone after this statement, while the coroutine may still be suspended and would read its
        // captures from it.
        auto adding = [](bool& failed) -> QCoro::Task<void> {
            try {
                co_await Outbox::add(Queued(QStringLiteral("x"), {}, QStringLiteral("main"), QStringLiteral("fresh")));
            } catch (const OutboxError&) {
                failed = true;
            }
            // Set as soon as add returns or throws, so a flush that came after add had finished
            // would find it true and set doneFirst.
            SyncSeen::done = true;
        }(failed);
        ASSERT_TRUE(waitUntil([] { return SyncSeen::done.load(); }));
        Outbox::setSyncForTesting(nullptr);
        EXPECT_EQ(SyncSeen::calls, 1);
        EXPECT_FALSE(SyncSeen::renamedFirst);
        EXPECT_FALSE(SyncSeen::doneFirst);
        EXPECT_EQ(failed, c.syncResult != 0);
        // After a failed flush the new content must not take the file's name. The file was removed
        // at the start, so no cids are found.
        EXPECT_EQ(cidsInFile(), c.syncResult == 0 ? QStringList { "fresh" } : QStringList {});
    }
}

TEST_F(OutboxTest, FailedUpdateReachesItsCallerAndTheChainGoesOn)
{
    // A support folder under a plain file cannot be made.
    QFile blocker(home.file(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    setAppSupportDirForTesting(home.file(QStringLiteral("blocker/support")));
    bool failedDone = false, laterDone = false;
    std::optional<QString> failure;
    // Started without waiting, so the read below is asked for while this add may still be under
    // way. The exception must come out here, in the coroutine that awaits the add, and not in the
    // read.
    auto failing = [](bool& done, std::optional<QString>& failure) -> QCoro::Task<void> {
        try {
            co_await Outbox::add(Queued(QStringLiteral("lost")));
        } catch (const OutboxError& e) {
            failure = QString::fromStdString(e.what());
        }
        done = true;
    }(failedDone, failure);
    EXPECT_TRUE(await(Outbox::read()).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return failedDone; }));
    EXPECT_TRUE(failure);

    // The outbox is not reset here: the add that follows must work on the same instance that has
    // just failed an update.
    setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
    auto later = [](bool& done) -> QCoro::Task<void> {
        co_await Outbox::add(Queued(QStringLiteral("kept"), {}, QStringLiteral("main"), QStringLiteral("k")));
        done = true;
    }(laterDone);
    ASSERT_TRUE(waitUntil([&] { return laterDone; }));
    EXPECT_EQ(cidsInFile(), QStringList { "k" });
}

} // namespace

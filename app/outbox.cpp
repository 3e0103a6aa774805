#include "outbox.h"

#include "base/app_paths.h"
#include "format.h"
#include "offline.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThreadPool>

#include <qcoro/qcorofuture.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcOutbox, "dorvo.outbox")

namespace {

std::optional<int> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

// Which file a path showed: a file replaced (by our rename or anyone's), rewritten or removed shows
// another stamp.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const Stamp&) const = default;

    static Stamp of(const struct stat& st)
    {
        return { true, st.st_dev, st.st_ino, qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec };
    }
    static Stamp of(const QString& path)
    {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? of(st) : Stamp {};
    }
};

QByteArray recordOf(const Queued& queued)
{
    return QJsonDocument(queued.toJson()).toJson(QJsonDocument::Compact);
}

QList<QByteArray> recordsOf(const QList<Queued>& list)
{
    QList<QByteArray> records;
    records.reserve(list.size());
    for (const Queued& queued : list)
        records.append(recordOf(queued));
    return records;
}

// The same bytes as the compact JSON of the whole list, without encoding it again.
QByteArray fileText(const QList<QByteArray>& records)
{
    qsizetype size = 2 + records.size();
    for (const QByteArray& record : records)
        size += record.size();
    QByteArray text;
    text.reserve(size);
    text += '[';
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            text += ',';
        text += records.at(i);
    }
    text += ']';
    return text;
}

// What the file held. `exists` false: there is no file; `ok` false: there is one and it cannot be
// read as an outbox.
struct Loaded {
    bool exists = false;
    bool ok = true;
    QString error;
    Stamp stamp; // taken before reading: a file changed meanwhile is read again next time
    QList<Queued> list;
    QList<QByteArray> records; // of list
    // An unreadable file: the entries that still read as messages, how many did not, and where
    // the file was set aside.
    QList<Queued> rescued;
    int unreadable = 0;
    QString aside;
};

// The elements of a JSON list that still read as messages, one by one, so that one broken entry
// or a cut-off end does not take the others with it. Counts the ones that do not read.
std::pair<QList<Queued>, int> rescueEntries(const QByteArray& bytes)
{
    QList<Queued> rescued;
    int broken = 0;
    qsizetype i = 0;
    while (i < bytes.size() && QChar::isSpace(uchar(bytes.at(i))))
        ++i;
    if (i >= bytes.size() || bytes.at(i) != '[')
        return { rescued, bytes.trimmed().isEmpty() ? 0 : 1 };
    QList<QByteArray> elements;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool closed = false;
    qsizetype start = ++i;
    for (; i < bytes.size() && !closed; ++i) {
        const char c = bytes.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if ((c == ',' || c == ']') && depth == 0) {
            const QByteArray element = bytes.mid(start, i - start).trimmed();
            if (!element.isEmpty())
                elements.append(element);
            start = i + 1;
            closed = c == ']';
        }
    }
    if (!closed && !bytes.mid(start).trimmed().isEmpty())
        ++broken; // the cut-off last entry
    for (const QByteArray& element : std::as_const(elements)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson("[" + element + "]", &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
            ++broken;
            continue;
        }
        try {
            rescued.append(Queued::fromJson(doc.array().at(0)));
        } catch (const OutboxError&) {
            ++broken;
        }
    }
    return { rescued, broken };
}

// Runs on a worker thread: nothing here may throw across it.
Loaded loadFile(const QString& path)
{
    Loaded out;
    out.stamp = Stamp::of(path);
    if (!out.stamp.exists)
        return out;
    QFile file(path);
    out.exists = true;
    auto fail = [&out](const QString& error) {
        out.ok = false;
        out.error = error;
        out.list.clear();
        return out;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    const auto failWithRescue = [&](const QString& error) {
        fail(error);
        std::tie(out.rescued, out.unreadable) = rescueEntries(bytes);
        // Something made the whole file fail, so at least one entry is lost.
        out.unreadable = std::max(out.unreadable, 1);
        return out;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failWithRescue(parseError.errorString());
    if (!doc.isArray())
        return failWithRescue(QStringLiteral("not a list"));
    try {
        const QJsonArray array = doc.array();
        out.list.reserve(array.size());
        for (const QJsonValue& value : array)
            out.list.append(Queued::fromJson(value));
    } catch (const OutboxError& error) {
        return failWithRescue(QString::fromStdString(error.what()));
    }
    out.records = recordsOf(out.list);
    return out;
}

// An outbox that cannot be read may still hold unsent messages: it is set aside under a name of
// its own before the update writes a fresh file, never overwritten.
Loaded loadForUpdate(const QString& path, qint64 nowMs)
{
    Loaded loaded = loadFile(path);
    if (loaded.ok)
        return loaded;
    QString aside;
    for (qint64 ms = nowMs;; ++ms) {
        aside = path + QStringLiteral(".bad-") + QString::number(ms);
        if (!QFile::exists(aside))
            break;
    }
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        loaded.error
            = QStringLiteral("cannot set the unreadable outbox aside: ") + QString::fromLocal8Bit(std::strerror(errno));
        return loaded;
    }
    qCWarning(lcOutbox).noquote() << "unreadable outbox (" << loaded.error << ") set aside as" << aside << ","
                                  << loaded.rescued.size() << "messages rescued," << loaded.unreadable << "lost";
    // The rescued messages make the new file, in their old order.
    Loaded fresh;
    fresh.exists = true;
    fresh.list = loaded.rescued;
    fresh.records = recordsOf(fresh.list);
    fresh.unreadable = std::max(loaded.unreadable, 1);
    fresh.aside = aside;
    return fresh;
}

// The outbox's own storage thread: every read and write of the file runs there, one after another,
// so a read sees every write asked before it, and a long write of the disk cache never holds a
// message up.
QThreadPool* storageThread()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
    }
    return pool;
}

std::atomic<int (*)(int)> g_sync { &::fsync };

struct Written {
    QString error; // empty when written
    Stamp stamp;
};

// Runs on the storage thread. The text goes to a ".tmp" file beside the target, flushed to the
// device and then renamed over it: a reader, or the next start after a crash or a power cut, sees
// the old list or the new one, never half of one, and a message counts as queued only once it is
// on the disk.
Written writeFile(const QString& path, const QByteArray& text)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray tmp = target + ".tmp";
    const auto failed = [&tmp](int fd) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmp.constData());
        return Written { error.isEmpty() ? QStringLiteral("write failed") : error, {} };
    };
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(fd);
    // A ".tmp" left by an older run keeps its old mode; narrow it.
    if (::fchmod(fd, 0600) != 0)
        return failed(fd);
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failed(fd);
        done += n;
    }
    if (g_sync.load()(fd) != 0)
        return failed(fd);
    if (::rename(tmp.constData(), target.constData()) != 0)
        return failed(fd);
    struct stat st;
    const Stamp stamp = ::fstat(fd, &st) == 0 ? Stamp::of(st) : Stamp {};
    ::close(fd);
    return { {}, stamp };
}

// The list as the file holds it, kept after the first read or write of the run.
struct Memory {
    QString support; // the support folder it belongs to
    QString path;
    Stamp stamp;
    QList<Queued> list;
    QList<QByteArray> records;
};

struct Store {
    std::optional<Memory> memory;
    // The read under way, shared by reads that start meanwhile.
    QString loadingPath;
    QFuture<Loaded> loading;
};

Store& store()
{
    static Store s;
    return s;
}

// The list in memory when it is still what the file at `path` holds.
const Memory* known(const QString& path)
{
    const std::optional<Memory>& memory = store().memory;
    if (!memory || memory->path != path || memory->stamp != Stamp::of(path))
        return nullptr;
    return &*memory;
}

void remember(const QString& path, const Stamp& stamp, QList<Queued> list, QList<QByteArray> records)
{
    store().memory = Memory { appSupportDir(), path, stamp, std::move(list), std::move(records) };
}

} // namespace

// ---- Queued ---------------------------------------------------------------------------------

Queued::Queued(
    QString text, QList<Attachment> att, QString chat, std::optional<QString> cid, std::optional<int> sendStatus)
    : text(std::move(text))
    , att(std::move(att))
    , chat(std::move(chat))
    , cid(cid ? std::move(*cid) : newCid())
    , sendStatus(sendStatus)
{
}

QString Queued::newCid()
{
    QByteArray raw(12, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toHex());
}

QString Queued::_stableCid(const QString& text)
{
    constexpr quint64 kBasis = 0xcbf29ce484222325ULL;
    constexpr quint64 kPrime = 0x100000001b3ULL;
    constexpr quint64 kMask = (quint64(1) << 63) - 1;
    quint64 h = kBasis;
    for (const char byte : text.toUtf8())
        h = ((h ^ quint8(byte)) * kPrime) & kMask;
    return QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0'));
}

QJsonObject Queued::toJson() const
{
    QJsonArray attachments;
    for (const Attachment& a : att)
        attachments.append(a.toJson());
    QJsonObject json {
        { QStringLiteral("text"), text },
        { QStringLiteral("att"), attachments },
        { QStringLiteral("cid"), cid },
    };
    if (chat != QLatin1String("main"))
        json.insert(QStringLiteral("chat"), chat);
    if (sendStatus)
        json.insert(QStringLiteral("send_status"), *sendStatus);
    return json;
}

Queued Queued::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        const QString text = str(value);
        return Queued(text, {}, QStringLiteral("main"), _stableCid(text));
    }
    const QJsonObject json = value.toObject();
    const QString text = str(json.value(QLatin1String("text")));
    QList<Attachment> att;
    const QJsonValue list = json.value(QLatin1String("att"));
    if (list.isArray()) {
        for (const QJsonValue& item : list.toArray()) {
            if (!item.isObject())
                throw OutboxError(QStringLiteral("an attachment record is not an object"));
            att.append(Attachment::fromJson(item.toObject()));
        }
    } else if (!list.isUndefined() && !list.isNull()) {
        throw OutboxError(QStringLiteral("the attachments are not a list"));
    }
    const QJsonValue chat = json.value(QLatin1String("chat"));
    const QJsonValue cid = json.value(QLatin1String("cid"));
    return Queued(text, std::move(att), chat.isUndefined() || chat.isNull() ? QStringLiteral("main") : str(chat),
        cid.isString() ? cid.toString() : _stableCid(text), wholeNumber(json.value(QLatin1String("send_status"))));
}

// ---- Outbox ---------------------------------------------------------------------------------

Outbox& Outbox::instance()
{
    static Outbox* box = new Outbox();
    return *box;
}

void Outbox::setSize(int size)
{
    if (m_size == size)
        return;
    m_size = size;
    Q_EMIT sizeChanged(size);
}

void Outbox::setSyncForTesting(int (*sync)(int fd))
{
    g_sync = sync ? sync : &::fsync;
}

void Outbox::resetForTesting()
{
    m_rescue.reset();
    store().memory.reset();
    setSize(0);
}

QCoro::Task<QString> Outbox::filePath()
{
    const QString dir = co_await offlineDir();
    co_return dir.isEmpty() ? QString() : dir + QStringLiteral("/outbox.json");
}

// The path of the list in memory needs no trip to the storage thread.
static QCoro::Task<QString> knownFilePath()
{
    const std::optional<Memory>& memory = store().memory;
    if (memory && memory->support == appSupportDir())
        co_return memory->path;
    co_return co_await Outbox::filePath();
}

QCoro::Task<QList<Queued>> Outbox::read()
{
    const QString path = co_await knownFilePath();
    if (path.isEmpty())
        co_return QList<Queued> {};
    if (const Memory* memory = known(path)) {
        if (memory->stamp.exists)
            instance().setSize(int(memory->list.size()));
        co_return memory->list;
    }
    Store& s = store();
    if (s.loadingPath != path || s.loading.isFinished()) {
        s.loadingPath = path;
        s.loading = QtConcurrent::run(storageThread(), loadFile, path);
    }
    QFuture<Loaded> loading = s.loading;
    const Loaded loaded = co_await loading;
    // Kept only while the file is still the one that was read; an update may have landed meanwhile.
    if (loaded.ok && loaded.stamp == Stamp::of(path))
        remember(path, loaded.stamp, loaded.list, loaded.records);
    if (!loaded.exists)
        co_return QList<Queued> {};
    // An unreadable file still hands out what reads; the next update sets it aside and keeps those.
    const QList<Queued>& list = loaded.ok ? loaded.list : loaded.rescued;
    if (loaded.ok || !list.isEmpty())
        instance().setSize(int(list.size()));
    co_return QList<Queued>(list);
}

QCoro::Task<std::optional<Queued>> Outbox::first()
{
    const QList<Queued> list = co_await read();
    if (list.isEmpty())
        co_return std::nullopt;
    co_return list.first();
}

// The changes are named before they are handed to a coroutine: GCC 12 destroys a temporary
// argument of a coroutine call inside co_await twice.
QCoro::Task<void> Outbox::add(Queued message)
{
    const Change change = [message](QList<Queued>& list, QList<QByteArray>& records) {
        list.append(message);
        records.append(recordOf(message));
    };
    co_await _update(change);
}

QCoro::Task<void> Outbox::replace(Queued message)
{
    const Change change = [message](QList<Queued>& list, QList<QByteArray>& records) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).cid == message.cid) {
                list[i] = message;
                records[i] = recordOf(message);
                return;
            }
        }
    };
    co_await _update(change);
}

QCoro::Task<void> Outbox::remove(QString cid)
{
    const Change change = [cid](QList<Queued>& list, QList<QByteArray>& records) {
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            if (list.at(i).cid == cid) {
                list.removeAt(i);
                records.removeAt(i);
            }
        }
    };
    co_await _update(change);
}

QCoro::Task<void> Outbox::_update(Change change)
{
    // The lock's turn is taken at the call, before the first suspension, so updates keep the order
    // they were asked in; each starts when the one before it has finished, succeeded or failed.
    const auto step = [change]() { return _step(change); };
    co_await withStorageLock(step);
}

QCoro::Task<void> Outbox::_step(Change change)
{
    const QString path = co_await knownFilePath();
    if (path.isEmpty())
        throw OutboxError(QStringLiteral("no offline folder"));
    QList<Queued> list;
    QList<QByteArray> records;
    QString aside;
    int unreadable = 0;
    if (const Memory* memory = known(path)) {
        list = memory->list;
        records = memory->records;
    } else {
        QFuture<Loaded> loading
            = QtConcurrent::run(storageThread(), loadForUpdate, path, QDateTime::currentMSecsSinceEpoch());
        Loaded loaded = co_await loading;
        if (!loaded.ok)
            throw OutboxError(loaded.error);
        if (loaded.exists)
            instance().setSize(int(loaded.list.size()));
        list = std::move(loaded.list);
        records = std::move(loaded.records);
        aside = loaded.aside;
        unreadable = loaded.unreadable;
    }
    change(list, records);
    QFuture<Written> writing = QtConcurrent::run(storageThread(), writeFile, path, fileText(records));
    const Written written = co_await writing;
    if (!written.error.isEmpty())
        throw OutboxError(written.error);
    const int size = int(list.size());
    remember(path, written.stamp, std::move(list), std::move(records));
    instance().setSize(size);
    if (!aside.isEmpty()) {
        instance().m_rescue = Rescue { unreadable, aside };
        Q_EMIT instance().rescued();
    }
}

std::optional<Outbox::Rescue> Outbox::takeRescue()
{
    return std::exchange(m_rescue, std::nullopt);
}

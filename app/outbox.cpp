#include "outbox.h"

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
#include <QtCore/QRandomGenerator>

#include <qcoro/qcorofuture.h>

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

// What the file held. `exists` false: there is no file; `ok` false: there is one and it cannot be
// read as an outbox.
struct Loaded {
    bool exists = false;
    bool ok = true;
    QString error;
    QList<Queued> list;
};

// Runs on a worker thread: nothing here may throw across it.
Loaded loadFile(const QString& path)
{
    Loaded out;
    QFile file(path);
    if (!file.exists())
        return out;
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
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (!doc.isArray())
        return fail(QStringLiteral("not a list"));
    try {
        const QJsonArray array = doc.array();
        out.list.reserve(array.size());
        for (const QJsonValue& value : array)
            out.list.append(Queued::fromJson(value));
    } catch (const OutboxError& error) {
        return fail(QString::fromStdString(error.what()));
    }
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
    qCWarning(lcOutbox).noquote() << "unreadable outbox (" << loaded.error << ") set aside as" << aside;
    return Loaded {};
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

// ---- the chain of updates -----------------------------------------------------------------

// Joins the chain when made, so turns follow the order in which updates were asked; awaiting it
// waits for the turn before. Going away, in any way, hands the chain on.
class Outbox::Turn {
public:
    explicit Turn(Outbox& box)
        : m_before(std::exchange(box.m_lock, std::make_shared<Link>()))
        , m_mine(box.m_lock)
    {
    }
    ~Turn()
    {
        m_mine->done = true;
        // Resumed from the event loop, not from inside this frame's teardown.
        if (auto next = std::exchange(m_mine->waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    struct Wait {
        Link* before;
        bool await_ready() const noexcept { return !before || before->done; }
        void await_suspend(std::coroutine_handle<> waiting) const noexcept { before->waiter = waiting; }
        void await_resume() const noexcept { }
    };
    Wait wait() const { return Wait { m_before.get() }; }

private:
    std::shared_ptr<Link> m_before;
    std::shared_ptr<Link> m_mine;
};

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

void Outbox::resetForTesting()
{
    setSize(0);
}

QCoro::Task<QString> Outbox::filePath()
{
    const QString dir = co_await offlineDir();
    co_return dir.isEmpty() ? QString() : dir + QStringLiteral("/outbox.json");
}

QCoro::Task<QList<Queued>> Outbox::read()
{
    const QString path = co_await filePath();
    if (path.isEmpty())
        co_return QList<Queued> {};
    const Loaded loaded = co_await QtConcurrent::run(loadFile, path);
    if (!loaded.exists || !loaded.ok)
        co_return QList<Queued> {};
    instance().setSize(int(loaded.list.size()));
    co_return loaded.list;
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
    const Change change = [message](QList<Queued>& list) { list.append(message); };
    co_await _update(change);
}

QCoro::Task<void> Outbox::replace(Queued message)
{
    const Change change = [message](QList<Queued>& list) {
        for (Queued& queued : list) {
            if (queued.cid == message.cid) {
                queued = message;
                return;
            }
        }
    };
    co_await _update(change);
}

QCoro::Task<void> Outbox::remove(QString cid)
{
    const Change change
        = [cid](QList<Queued>& list) { list.removeIf([&cid](const Queued& q) { return q.cid == cid; }); };
    co_await _update(change);
}

QCoro::Task<void> Outbox::_update(Change change)
{
    // The turn is taken before the first suspension, so updates keep the order they were asked in.
    Turn turn(instance());
    co_await turn.wait();
    const auto step = [change]() { return _step(change); };
    co_await withStorageLock(step);
}

QCoro::Task<void> Outbox::_step(Change change)
{
    const QString path = co_await filePath();
    if (path.isEmpty())
        throw OutboxError(QStringLiteral("no offline folder"));
    Loaded loaded = co_await QtConcurrent::run(loadForUpdate, path, QDateTime::currentMSecsSinceEpoch());
    if (!loaded.ok)
        throw OutboxError(loaded.error);
    if (loaded.exists)
        instance().setSize(int(loaded.list.size()));
    change(loaded.list);
    QJsonArray array;
    for (const Queued& queued : std::as_const(loaded.list))
        array.append(queued.toJson());
    const FileResult written = co_await writeAtomicString(
        path, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)), true);
    if (!written.ok)
        throw OutboxError(written.error);
    instance().setSize(int(loaded.list.size()));
}

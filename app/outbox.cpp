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
    fresh.unreadable = std::max(loaded.unreadable, 1);
    fresh.aside = aside;
    return fresh;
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
    m_rescue.reset();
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
    if (!loaded.aside.isEmpty()) {
        instance().m_rescue = Rescue { loaded.unreadable, loaded.aside };
        Q_EMIT instance().rescued();
    }
}

std::optional<Outbox::Rescue> Outbox::takeRescue()
{
    return std::exchange(m_rescue, std::nullopt);
}

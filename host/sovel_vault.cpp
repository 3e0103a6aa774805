#include "host/sovel_vault.h"

#include "host/host_marks.h"
#include "host/keychain_thread.h"
#include "host/mac_bridge.h"

#include <kit/messenger.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusVariant>
#include <qt6keychain/keychain.h>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcVault, "dorvo.vault")

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kAccountId = QStringLiteral("account_id");
// The service a record was kept for; written by the application code.
const QString kOrigin = QStringLiteral("origin");
const QString kAccessToken = QStringLiteral("access_token");
const QString kExpiresAt = QStringLiteral("expires_at");
constexpr int kDbusTimeoutMs = 5000;
// Settings of this installation rather than of the user: a sign-out keeps them.
const QStringList kInstallationSettings { QStringLiteral("service_origin") };
// The voice the host keeps in its own file.
const QString kHostVoiceKey = QStringLiteral("voice");

// A failure while reading or writing JSON or files; answered like every other storage failure.
struct StorageFailure {
    QString what;
};

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

std::optional<QString> textOf(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

// A number as a signed 64-bit integer, fractions cut off.
qint64 toInt64(const QVariant& v)
{
    if (v.typeId() != QMetaType::Double)
        return v.toLongLong();
    const double d = v.toDouble();
    if (std::isnan(d))
        return 0;
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

// One plain path segment: names must never reach outside or up the tree.
bool isPlainSegment(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Removes `name` inside the open folder `parentFd`: a symbolic link is removed as a link and
// never followed, a folder with everything in it. A missing entry counts as removed.
bool removeEntry(int parentFd, const QByteArray& name, QString* error)
{
    struct stat st;
    if (fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        *error = QString::fromLocal8Bit(name) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        const int fd = openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            *error = QString::fromLocal8Bit(name) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        DIR* dir = fdopendir(fd);
        if (!dir) {
            ::close(fd);
            *error = QString::fromLocal8Bit(name) + QStringLiteral(": cannot list");
            return false;
        }
        QList<QByteArray> children;
        while (dirent* entry = readdir(dir)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..")
                children.append(child);
        }
        bool ok = true;
        for (const QByteArray& child : children)
            if (!removeEntry(dirfd(dir), child, error)) {
                ok = false;
                break;
            }
        closedir(dir);
        if (!ok)
            return false;
        if (unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            *error = QString::fromLocal8Bit(name) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        return true;
    }
    if (unlinkat(parentFd, name.constData(), 0) != 0 && errno != ENOENT) {
        *error = QString::fromLocal8Bit(name) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    return true;
}

// Removes the folder at `path` (its last segment a plain name) without following links inside it
// or at it; the folders above are left alone.
void removeFolder(const QString& path)
{
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = cut > 0 ? path.left(cut) : QStringLiteral("/");
    const QString name = path.mid(cut + 1);
    if (!isPlainSegment(name))
        throw StorageFailure { QStringLiteral("refusing to remove ") + path };
    const int parentFd = open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        if (errno == ENOENT)
            return;
        throw StorageFailure { parent + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)) };
    }
    QString error;
    const bool ok = removeEntry(parentFd, QFile::encodeName(name), &error);
    ::close(parentFd);
    if (!ok)
        throw StorageFailure { error };
}

// Waits for a D-Bus call without blocking the event loop.
QCoro::Task<QDBusMessage> dbusCall(QDBusConnection bus, QDBusMessage message, QObject* owner)
{
    QDBusPendingCall pending = bus.asyncCall(message, kDbusTimeoutMs);
    auto* watcher = new QDBusPendingCallWatcher(pending, owner);
    if (!watcher->isFinished())
        co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher->reply();
    watcher->deleteLater();
    co_return reply;
}

bool isMissingService(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn"));
}

} // namespace

SovelVault& SovelVault::shared()
{
    // One store for the life of the process.
    static SovelVault* vault = new SovelVault;
    return *vault;
}

SovelVault::SovelVault(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (m_options.build.isEmpty()) {
        const QString version = QCoreApplication::applicationVersion();
        m_options.build = version.isEmpty() ? QStringLiteral("development") : version;
    }
}

SovelVault::~SovelVault() = default;

void SovelVault::registerWith(kit::BinaryMessenger* messenger)
{
    m_channel = std::make_unique<kit::MethodChannel>(QStringLiteral("keva/sovel"), messenger);
    QPointer<SovelVault> self(this);
    m_channel->setMethodCallHandler([self](const kit::MethodCall& call, kit::MethodResultPtr result) {
        if (!self) {
            result->notImplemented();
            return;
        }
        self->enqueue(call, std::move(result));
    });
}

QString SovelVault::itemKey() const
{
    return QStringLiteral("sovel-session-") + m_options.build;
}

QStringList SovelVault::appFolders() const
{
    // The same folders the app computes for itself: <base>/<organization>/<application>.
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    if (!isPlainSegment(application) || (!organization.isEmpty() && !isPlainSegment(organization)))
        return {};
    const QString tail
        = (organization.isEmpty() ? QString() : QLatin1Char('/') + organization) + QLatin1Char('/') + application;
    QStringList folders;
    for (const auto location : { QStandardPaths::GenericDataLocation, QStandardPaths::GenericCacheLocation }) {
        const QString base = QStandardPaths::writableLocation(location);
        if (!base.isEmpty())
            folders.append(QDir::cleanPath(base) + tail);
    }
    return folders;
}

qint64 SovelVault::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentMSecsSinceEpoch();
}

void SovelVault::enqueue(kit::MethodCall call, kit::MethodResultPtr result)
{
    // One call at a time, in order, as if each finished before the next arrived.
    m_queue.emplace_back(std::move(call), std::move(result));
    if (!m_draining)
        drain();
}

QCoro::Task<void> SovelVault::drain()
{
    QPointer<SovelVault> self(this);
    m_draining = true;
    while (!m_queue.empty()) {
        auto [call, result] = std::move(m_queue.front());
        m_queue.pop_front();
        co_await handle(std::move(call), std::move(result));
        if (!self)
            co_return;
    }
    m_draining = false;
}

QString SovelVault::installation()
{
    std::unique_ptr<QSettings> settings = m_options.settingsFile.isEmpty()
        ? std::make_unique<QSettings>()
        : std::make_unique<QSettings>(m_options.settingsFile, QSettings::IniFormat);
    const QVariant stored = settings->value(QLatin1String(kInstallKey));
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return stored.toString();
    const QString id = QUuid::createUuid().toString(QUuid::Id128).toLower();
    settings->setValue(QLatin1String(kInstallKey), id);
    settings->sync();
    return id;
}

void SovelVault::removeSettings()
{
    std::unique_ptr<QSettings> settings = m_options.settingsFile.isEmpty()
        ? std::make_unique<QSettings>()
        : std::make_unique<QSettings>(m_options.settingsFile, QSettings::IniFormat);
    QVariantMap kept;
    for (const QString& key : kInstallationSettings)
        if (settings->contains(key))
            kept.insert(key, settings->value(key));
    settings->clear();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        settings->setValue(it.key(), it.value());
    settings->sync();
    if (settings->status() != QSettings::NoError)
        throw StorageFailure { QStringLiteral("cannot clear the settings") };
    const QString file = settings->fileName();
    settings.reset();
    if (kept.isEmpty() && QFileInfo::exists(file) && !QFile::remove(file))
        throw StorageFailure { QStringLiteral("cannot remove the settings file") };

    QSettings host(
        m_options.hostFile.isEmpty() ? MacBridge::defaultSettingsPath() : m_options.hostFile, QSettings::IniFormat);
    host.remove(kHostVoiceKey);
    host.sync();
    if (host.status() != QSettings::NoError)
        throw StorageFailure { QStringLiteral("cannot forget the voice") };
}

namespace {

// Whether the keychain may be used without the user. QtKeychain cannot switch prompts off: ask the
// Secret Service first whether its default keyring is open, and use the keychain only then.
QCoro::Task<SovelVault::Access> keychainAccess(QObject* owner)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return SovelVault::Access::Refused;
    QDBusMessage alias = QDBusMessage::createMethodCall(kSecrets, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage aliasReply = co_await dbusCall(bus, alias, owner);
    if (aliasReply.type() == QDBusMessage::ErrorMessage) {
        if (isMissingService(aliasReply))
            co_return SovelVault::Access::Refused;
        qCWarning(lcVault) << "the Secret Service failed:" << aliasReply.errorName();
        throw SovelVault::VaultError::keychain;
    }
    const QString path = qdbus_cast<QDBusObjectPath>(aliasReply.arguments().value(0)).path();
    if (path.isEmpty() || path == QLatin1String("/"))
        co_return SovelVault::Access::Refused; // making a keyring would ask the user
    QDBusMessage get = QDBusMessage::createMethodCall(
        kSecrets, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage lockedReply = co_await dbusCall(bus, get, owner);
    if (lockedReply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcVault) << "the Secret Service failed:" << lockedReply.errorName();
        throw SovelVault::VaultError::keychain;
    }
    const bool locked = qdbus_cast<QDBusVariant>(lockedReply.arguments().value(0)).variant().toBool();
    co_return locked ? SovelVault::Access::Refused : SovelVault::Access::Open;
}

// Runs one job of the item `key` to its end.
QCoro::Task<SovelVault::JobOutcome> runJob(QKeychain::Job* job, QString key, QObject* owner)
{
    job->setParent(owner);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    bool done = false;
    const auto connection = QObject::connect(job, &QKeychain::Job::finished, job, [&done] { done = true; });
    job->start();
    if (!done)
        co_await qCoro(job, &QKeychain::Job::finished);
    QObject::disconnect(connection);
    SovelVault::JobOutcome outcome { job->error(), job->errorString(), {} };
    if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(job))
        outcome.data = reader->binaryData();
    job->deleteLater();
    co_return outcome;
}

enum class JobKind { read, write, remove };

// libsecret, behind QtKeychain, talks over GLib's shared session-bus connection and starts that
// connection's threads on its first call. Starting a thread waits while any library is being
// loaded, and at start the application library and the TLS library load on other threads: so on
// its first job this thread loads libsecret and opens that connection before they begin. Nothing
// depends on it: QtKeychain loads and connects the same way when this could not.
void openSecretServiceBus()
{
    static bool done = false; // only ever touched on the keychain thread
    if (done)
        return;
    done = true;
    void* secret = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_LOCAL);
    void* gio = dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!secret || !gio)
        return;
    // g_bus_get_sync(G_BUS_TYPE_SESSION, no cancellable, no error): the shared connection, kept.
    constexpr int kSessionBus = 2;
    using BusGetSync = void* (*)(int, void*, void**);
    if (auto get = reinterpret_cast<BusGetSync>(dlsym(gio, "g_bus_get_sync")))
        get(kSessionBus, nullptr, nullptr);
}

// The access check and, when the keychain is open, one job: both on the keychain thread.
QFuture<SovelVault::KeychainReply> startKeychain(JobKind kind, QString service, QString key, QByteArray data = {})
{
    return KeychainThread::start<SovelVault::KeychainReply>(
        [kind, service, key, data](QObject* owner) -> QCoro::Task<SovelVault::KeychainReply> {
            SovelVault::KeychainReply reply;
            openSecretServiceBus();
            QCoro::Task<SovelVault::Access> access = keychainAccess(owner);
            reply.access = co_await access;
            if (reply.access == SovelVault::Access::Refused)
                co_return reply;
            QKeychain::Job* job = nullptr;
            switch (kind) {
            case JobKind::read:
                job = new QKeychain::ReadPasswordJob(service);
                break;
            case JobKind::write: {
                auto* writer = new QKeychain::WritePasswordJob(service);
                writer->setBinaryData(data);
                job = writer;
                break;
            }
            case JobKind::remove:
                job = new QKeychain::DeletePasswordJob(service);
                break;
            }
            QCoro::Task<SovelVault::JobOutcome> run = runJob(job, key, owner);
            reply.outcome = co_await run;
            markHostStep("keychain");
            co_return reply;
        });
}

} // namespace

namespace {

// The keychain answers that count as "needs the user" or "no keychain here": never a prompt,
// never an error for the app.
bool isRefusal(QKeychain::Error error)
{
    return error == QKeychain::AccessDenied || error == QKeychain::AccessDeniedByUser
        || error == QKeychain::NoBackendAvailable;
}

} // namespace

void SovelVault::readAhead()
{
    if (m_currentSession || m_readAhead)
        return;
    m_readAhead = startKeychain(JobKind::read, m_options.bundleID, itemKey());
}

QCoro::Task<std::optional<QVariantMap>> SovelVault::read()
{
    // QCoro moves from an lvalue given to co_return: always hand it a copy of the member.
    if (m_currentSession)
        co_return std::optional<QVariantMap>(m_currentSession);
    QPointer<SovelVault> self(this);
    // The read begun at start answers the first read; every later one asks the keychain again.
    QFuture<KeychainReply> pending;
    if (m_readAhead)
        pending = *std::exchange(m_readAhead, std::nullopt);
    else
        pending = startKeychain(JobKind::read, m_options.bundleID, itemKey());
    const KeychainReply reply = co_await pending;
    if (!self)
        throw VaultError::keychain;
    if (reply.access == Access::Refused)
        co_return std::nullopt;
    const JobOutcome& outcome = reply.outcome;
    if (outcome.error == QKeychain::EntryNotFound || isRefusal(outcome.error))
        co_return std::nullopt;
    if (outcome.error != QKeychain::NoError) {
        qCWarning(lcVault) << "reading the session failed:" << outcome.error;
        throw VaultError::keychain;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(outcome.data, &error);
    if (error.error != QJsonParseError::NoError)
        throw StorageFailure { QStringLiteral("the stored session is not JSON") };
    if (!doc.isObject())
        throw VaultError::keychain;
    m_currentSession = doc.object().toVariantMap();
    co_return std::optional<QVariantMap>(m_currentSession);
}

QCoro::Task<void> SovelVault::save(QVariantMap record)
{
    if (!textOf(record.value(kAccountId)) || !textOf(record.value(kAccessToken)) || !isNumber(record.value(kExpiresAt)))
        throw VaultError::invalidSession;
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(record)).toJson(QJsonDocument::Compact);
    QPointer<SovelVault> self(this);
    const QFuture<KeychainReply> pending = startKeychain(JobKind::write, m_options.bundleID, itemKey(), json);
    const KeychainReply reply = co_await pending;
    if (!self)
        throw VaultError::keychain;
    if (reply.access == Access::Refused) {
        // Kept in memory only, until the process ends.
        m_currentSession = std::move(record);
        co_return;
    }
    const JobOutcome& outcome = reply.outcome;
    if (outcome.error != QKeychain::NoError && !isRefusal(outcome.error)) {
        qCWarning(lcVault) << "saving the session failed:" << outcome.error;
        throw VaultError::keychain;
    }
    m_currentSession = std::move(record);
}

QCoro::Task<void> SovelVault::wipe()
{
    m_currentSession.reset();
    // What the read begun at start finds is gone with the item.
    m_readAhead.reset();
    const QStringList folders = appFolders();
    if (folders.isEmpty())
        throw StorageFailure { QStringLiteral("the app's folders are unknown") };
    for (const QString& folder : folders)
        removeFolder(folder);
    QPointer<SovelVault> self(this);
    const QFuture<KeychainReply> pending = startKeychain(JobKind::remove, m_options.bundleID, itemKey());
    const KeychainReply reply = co_await pending;
    if (!self)
        throw VaultError::keychain;
    const JobOutcome& outcome = reply.outcome;
    if (reply.access == Access::Open && outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound
        && !isRefusal(outcome.error)) {
        qCWarning(lcVault) << "deleting the session failed:" << outcome.error;
        throw VaultError::keychain;
    }
    removeSettings();
}

QCoro::Task<void> SovelVault::handle(kit::MethodCall call, kit::MethodResultPtr result)
{
    QPointer<SovelVault> self(this);
    const QString& method = call.method;
    try {
        if (method == QLatin1String("installation")) {
            result->success(installation());
        } else if (method == QLatin1String("read")) {
            const auto stored = co_await read();
            if (!self)
                co_return;
            result->success(stored ? QVariant(*stored) : QVariant());
        } else if (method == QLatin1String("save")) {
            if (call.arguments.typeId() != QMetaType::QVariantMap)
                throw VaultError::invalidSession;
            const QVariantMap record = call.arguments.toMap();
            const auto stored = co_await read();
            if (!self)
                co_return;
            // A session of another account never overwrites the stored one of the same service. One kept
            // for another service is never offered to this one, so a sign-in here replaces it; else the
            // user could not sign in here with another account at all.
            const auto origin = [](const QVariantMap& r) { return textOf(r.value(kOrigin)); };
            const bool otherService = stored && origin(*stored) && origin(record) && origin(*stored) != origin(record);
            if (stored && !otherService && textOf(stored->value(kAccountId)) != textOf(record.value(kAccountId)))
                throw VaultError::invalidSession;
            co_await save(record);
            if (!self)
                co_return;
            result->success();
        } else if (method == QLatin1String("extend")) {
            const QVariantMap args = call.arguments.toMap();
            const QVariant newExpiry = args.value(kExpiresAt);
            if (call.arguments.typeId() != QMetaType::QVariantMap || !textOf(args.value(kAccessToken))
                || !isNumber(newExpiry)) {
                result->success(false);
                co_return;
            }
            auto stored = co_await read();
            if (!self)
                co_return;
            const bool extend = stored && textOf(stored->value(kAccessToken)) == textOf(args.value(kAccessToken))
                && isNumber(stored->value(kExpiresAt))
                && stored->value(kExpiresAt).toDouble() > static_cast<double>(now())
                && toInt64(stored->value(kExpiresAt)) < toInt64(newExpiry);
            if (!extend) {
                result->success(false);
                co_return;
            }
            stored->insert(kExpiresAt, newExpiry);
            co_await save(*stored);
            if (!self)
                co_return;
            result->success(true);
        } else if (method == QLatin1String("reject")) {
            auto stored = co_await read();
            if (!self)
                co_return;
            if (stored && textOf(stored->value(kAccessToken)) == textOf(call.arguments)) {
                stored->insert(kExpiresAt, 0);
                co_await save(*stored);
                if (!self)
                    co_return;
            }
            result->success();
        } else if (method == QLatin1String("wipe")) {
            co_await wipe();
            if (!self)
                co_return;
            result->success();
            // Quit only after the answer is on its way.
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (!self)
                        return;
                    if (self->m_options.quit)
                        self->m_options.quit();
                    else
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        } else {
            result->notImplemented();
        }
    } catch (const VaultError&) {
        result->error(QLatin1String(kErrorCode), QLatin1String(kErrorMessage));
    } catch (const StorageFailure& failure) {
        qCWarning(lcVault) << "storage failed:" << failure.what;
        result->error(QLatin1String(kErrorCode), QLatin1String(kErrorMessage));
    }
}

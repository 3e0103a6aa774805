#include "calendar.h"

#include "base/app_paths.h"
#include "base/clock.h"
#include "base/state_file.h"
#include "offline.h"
#include "platform/host_channel.h"
#include "sovel_session.h"

#include <kit/method_channel.h>

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcCalendar, "dorvo.calendar")

const QString CalendarClock::kChannel = QStringLiteral("brisko/calendar");

namespace {

// The zone and link names of the system's IANA index ("tzdata.zi"); empty without one. Qt lists only
// the zones of "zone.tab" (and offset ids of its own), so the names come from the index when it is there.
QList<QByteArray> readIndex()
{
    QList<QByteArray> names;
    const QString dir
        = qEnvironmentVariableIsSet("TZDIR") ? qEnvironmentVariable("TZDIR") : QStringLiteral("/usr/share/zoneinfo");
    QFile index(dir + QStringLiteral("/tzdata.zi"));
    if (index.open(QIODevice::ReadOnly)) {
        while (!index.atEnd()) {
            const QList<QByteArray> fields = index.readLine().trimmed().split(' ');
            if (fields.size() >= 2 && fields[0] == "Z")
                names.append(fields[1]);
            else if (fields.size() >= 3 && fields[0] == "L")
                names.append(fields[2]);
        }
    }
    names.removeAll(QByteArray());
    return names;
}

// Loaded on first need, once per process.
const QList<QByteArray>& indexNames()
{
    static const QList<QByteArray> names = readIndex();
    return names;
}

// The names of the index that open as zones, else Qt's own list.
QStringList readDatabase()
{
    QStringList ids;
    for (const QByteArray& name : indexNames())
        if (QTimeZone(name).isValid())
            ids.append(QString::fromLatin1(name));
    if (ids.isEmpty()) {
        for (const QByteArray& id : QTimeZone::availableTimeZoneIds())
            if (!id.startsWith("UTC+") && !id.startsWith("UTC-"))
                ids.append(QString::fromLatin1(id));
    }
    ids.removeDuplicates();
    return ids;
}

// Every usable zone: each one is opened once to tell, so only the full list pays for that.
const QStringList& database()
{
    static const QStringList ids = readDatabase();
    return ids;
}

QCoro::Task<void> refreshQuietly()
{
    try {
        co_await CalendarClock::instance().refreshDeviceZone();
    } catch (const std::exception& error) {
        qCDebug(lcCalendar) << "device zone not refreshed:" << error.what();
    }
}

} // namespace

CalendarClock& CalendarClock::instance()
{
    static auto* clock = new CalendarClock;
    return *clock;
}

CalendarClock::~CalendarClock() = default;

QStringList CalendarClock::zones()
{
    QStringList ids = database();
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool CalendarClock::isZone(const QString& id)
{
    // One zone is checked on its own, without opening every other one.
    const QList<QByteArray>& names = indexNames();
    if (names.isEmpty())
        return database().contains(id);
    const QByteArray name = id.toLatin1();
    return QString::fromLatin1(name) == id && names.contains(name) && QTimeZone(name).isValid();
}

QDateTime CalendarClock::now() const
{
    return display(appclock::now().toUTC());
}

QDateTime CalendarClock::display(const QDateTime& instant) const
{
    if (m_displayZone)
        return instant.toTimeZone(m_zone);
    return instant.toLocalTime();
}

QDateTime CalendarClock::civil(const QDate& date, int hour, int minute) const
{
    if (m_displayZone)
        return QDateTime(date, QTime(hour, minute), m_zone);
    return QDateTime(date, QTime(hour, minute), Qt::LocalTime);
}

QCoro::Task<void> CalendarClock::initialize()
{
    return m_initialize.once([this] { return runInitialize(); });
}

QString CalendarClock::zoneFile() const
{
    const QString dir = appSupportDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/display_zone");
}

QCoro::Task<void> CalendarClock::runInitialize()
{
    // A damaged or unknown stored zone is dropped and the file stays as it is; one far too large is set aside.
    if (const std::optional<QByteArray> bytes = readStateFile(zoneFile())) {
        const QString stored = QString::fromUtf8(*bytes).trimmed();
        if (!stored.isEmpty() && isZone(stored))
            setZone(stored);
    }
    listen();
    co_await refreshDeviceZone();
    bump();
}

void CalendarClock::listen()
{
    m_channel = std::make_unique<kit::MethodChannel>(kChannel, HostChannel::messenger());
    m_channel->setMethodCallHandler([](const kit::MethodCall& call, kit::MethodResultPtr result) {
        if (call.method == QLatin1String("zoneChanged"))
            refreshQuietly();
        else if (call.method == QLatin1String("alarmChanged"))
            CalendarClock::instance().bump();
        result->success();
    });
}

void CalendarClock::setZone(std::optional<QString> zone)
{
    m_zone = zone ? QTimeZone(zone->toLatin1()) : QTimeZone();
    m_displayZone = std::move(zone);
}

void CalendarClock::bump()
{
    ++m_changes;
    Q_EMIT changesChanged(m_changes);
}

QCoro::Task<void> CalendarClock::setDisplayZone(std::optional<QString> zone)
{
    if (zone && !isZone(*zone))
        co_return;
    const QString path = zoneFile();
    if (path.isEmpty())
        throw std::runtime_error("no application-support folder");
    const FileResult written = co_await writeAtomicString(path, zone.value_or(QString()), true);
    // The file system's own words: the settings page shows them after its not-saved text.
    if (!written.ok)
        throw std::runtime_error(written.error.toStdString());
    setZone(std::move(zone));
    bump();
}

QCoro::Task<void> CalendarClock::refreshDeviceZone()
{
    QVariant reply;
    try {
        reply = co_await HostChannel::call(kChannel, QStringLiteral("deviceZone"));
    } catch (const PlatformError& error) {
        if (!HostChannel::isNotImplemented(error))
            throw;
        co_return;
    }
    std::optional<QString> zone;
    if (reply.typeId() == QMetaType::QString)
        zone = reply.toString();
    if (zone == m_deviceZone)
        co_return;
    m_deviceZone = std::move(zone);
    bump();
}

void CalendarClock::resetForTesting()
{
    m_channel.reset();
    setZone(std::nullopt);
    m_deviceZone.reset();
    m_changes = 0;
    m_initialize.reset();
    appclock::set({});
}

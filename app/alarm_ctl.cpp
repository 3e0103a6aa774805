/*
 * Turns alarm operations into named calls on one host channel and reads the untyped replies back
 * into Qt types. Alarm lists cross as JSON text that AlarmItem writes and reads, other arguments
 * as a map of named values. Where another route or a harmless answer exists, a method the host
 * does not know is told apart from other host errors, which go on to the caller. The wake-up
 * actions share the argument map built by _localAction, and reportUp falls back from the host to
 * the server and then to a file. The state kept here is a replaceable clock.
 */
#include "alarm_ctl.h"

#include "api.h"
#include "base/app_paths.h"
#include "platform/host_channel.h"
#include "platform/platform_error.h"
#include "sovel_session.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>

#include <chrono>

Q_LOGGING_CATEGORY(lcAlarm, "dorvo.alarm")

using namespace std::chrono_literals;

namespace {

// Empty means the device clock. Snooze times, the date of the pending mark and AlarmTexts::today()
// read the time through now(), so setting this moves them together.
std::function<QDateTime()> g_now;

// The server's record of a wake-up may take a moment; longer is not worth waiting at the alarm.
constexpr std::chrono::milliseconds kUpTimeout = 8s;
// 600 * 1000 = 600000 ms, ten minutes. The fallback in snooze() sends the same span as minutes =
// 10, so the two must change together.
constexpr qint64 kSnoozeMs = 600 * 1000;

const QString kChannel = QStringLiteral("brisko/alarm");

QCoro::Task<QVariant> call(QString method, QVariant arguments = {})
{
    return HostChannel::call(kChannel, std::move(method), std::move(arguments));
}

} // namespace

QCoro::Task<QList<AlarmItem>> AlarmCtl::list()
{
    const QVariant reply = co_await call(QStringLiteral("list"));
    if (reply.isNull())
        co_return {};
    // Null has already been taken as an empty list; anything else that is not text is refused
    // rather than converted.
    if (reply.typeId() != QMetaType::QString)
        throw AlarmFormatError("the host's alarm list is not text");
    co_return AlarmItem::listFromJson(reply.toString());
}

QCoro::Task<QVariantMap> AlarmCtl::save(QList<AlarmItem> items, bool localEdit)
{
    QVariantMap arguments;
    arguments.insert(QLatin1String("json"), AlarmItem::listJson(items));
    arguments.insert(QLatin1String("localEdit"), localEdit);
    const QVariant reply = co_await call(QLatin1String("save"), arguments);
    co_return reply.toMap();
}

QCoro::Task<bool> AlarmCtl::editPending()
{
    try {
        const QVariant reply = co_await call(QStringLiteral("alarmEditPending"));
        // The type is checked first because toBool would also turn numbers and texts into true.
        co_return (reply.typeId() == QMetaType::Bool) && reply.toBool();
    } catch (const PlatformError& error) {
        // A host without the method falls through to false; any other host error is a real failure
        // and is thrown on unchanged.
        if (!HostChannel::isNotImplemented(error))
            throw;
    }
    co_return false;
}

QCoro::Task<void> AlarmCtl::acknowledgeEdit(QList<AlarmItem> items)
{
    try {
        QVariantMap arguments;
        arguments.insert(QLatin1String("json"), AlarmItem::listJson(items));
        co_await call(QLatin1String("acknowledgeAlarmEdit"), arguments);
    } catch (const PlatformError& error) {
        if (!HostChannel::isNotImplemented(error))
            throw;
    }
}

QCoro::Task<QString> AlarmCtl::voice()
{
    const QVariant reply = co_await call(QStringLiteral("voice"));
    // Null or another type gives the default voice, but an empty text is still text and is
    // returned as it is.
    if (reply.typeId() == QMetaType::QString)
        co_return reply.toString();
    co_return QString::fromLatin1(kDefaultVoice);
}

QCoro::Task<void> AlarmCtl::setVoice(QString id)
{
    QVariantMap arguments;
    arguments.insert(QLatin1String("id"), id);
    co_await call(QLatin1String("setVoice"), arguments);
}

QCoro::Task<void> AlarmCtl::stop()
{
    co_await call(QStringLiteral("stop"));
}

QDateTime AlarmCtl::now()
{
    return g_now ? g_now() : QDateTime::currentDateTime();
}

void AlarmCtl::setClock(std::function<QDateTime()> now)
{
    g_now = std::move(now);
}

QCoro::Task<void> AlarmCtl::speak(QString text, QString lang, double volume)
{
    QVariantMap arguments;
    arguments.insert(QLatin1String("text"), text);
    arguments.insert(QLatin1String("lang"), lang);
    arguments.insert(QLatin1String("volume"), volume);
    co_await call(QLatin1String("speak"), arguments);
}

QCoro::Task<void> AlarmCtl::playFile(QString path, double volume)
{
    QVariantMap arguments;
    arguments.insert(QLatin1String("path"), path);
    arguments.insert(QLatin1String("volume"), volume);
    co_await call(QLatin1String("playFile"), arguments);
}

QCoro::Task<void> AlarmCtl::chime(double volume)
{
    QVariantMap arguments;
    arguments.insert(QLatin1String("volume"), volume);
    co_await call(QLatin1String("chime"), arguments);
}

QCoro::Task<QVariantMap> AlarmCtl::info()
{
    const QVariant reply = co_await call(QStringLiteral("info"));
    co_return reply.toMap();
}

QCoro::Task<QVariantMap> AlarmCtl::peek()
{
    const QVariant reply = co_await call(QStringLiteral("peek"));
    co_return reply.toMap();
}

QCoro::Task<QVariantMap> AlarmCtl::testIn()
{
    QVariantMap arguments;
    // The delay is fixed at one minute; the caller cannot choose it.
    arguments.insert(QLatin1String("seconds"), 60);
    const QVariant reply = co_await call(QLatin1String("testIn"), arguments);
    co_return reply.toMap();
}

QCoro::Task<std::optional<AlarmItem>> AlarmCtl::fired()
{
    const QVariant reply = co_await call(QStringLiteral("fired"));
    // Null means that nothing is ringing. A reply that is present but unreadable throws instead,
    // so the two are not confused.
    if (reply.isNull())
        co_return std::nullopt;
    if (reply.typeId() != QMetaType::QString)
        throw AlarmFormatError("the ringing alarm is not text");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw AlarmFormatError("the ringing alarm is not a JSON object");
    co_return AlarmItem::fromJson(document.object());
}

QCoro::Task<void> AlarmCtl::dismiss()
{
    co_await call(QStringLiteral("dismiss"));
}

QCoro::Task<void> AlarmCtl::close()
{
    co_await call(QStringLiteral("close"));
}

// postpone and snooze pass a time, up passes none, and then the key is absent rather than null. A
// snooze made at epoch millisecond 1000000 gives action "snooze" and until 1600000.
QVariantMap AlarmCtl::_localAction(const QString& action, std::optional<QDateTime> until)
{
    QVariantMap arguments;
    arguments.insert(QLatin1String("action"), action);
    if (until)
        arguments.insert(QLatin1String("until"), until->toMSecsSinceEpoch());
    return arguments;
}

QString AlarmCtl::_pending()
{
    // Without a support folder there is nowhere to keep it: never a path relative to the working folder.
    const QString dir = appSupportDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("alarm_up_pending.json"));
}

QCoro::Task<void> AlarmCtl::postpone(QDateTime until)
{
    const QVariantMap arguments = _localAction(QStringLiteral("postpone"), until);
    co_await call(QLatin1String("localWakeAction"), arguments);
}

QCoro::Task<void> AlarmCtl::snooze()
{
    // C++ does not allow co_await inside a handler, so the catch only notes that the fallback is
    // needed and the call follows after it.
    bool fallback = false;
    try {
        const QVariantMap arguments = _localAction(QStringLiteral("snooze"), now().addMSecs(kSnoozeMs));
        co_await call(QLatin1String("localWakeAction"), arguments);
        // Sent only once the wake action has succeeded; a host error there skips it.
        co_await call(QLatin1String("close"));
    } catch (const PlatformError& error) {
        if (!HostChannel::isNotImplemented(error))
            throw;
        fallback = true;
    }
    if (fallback) {
        QVariantMap arguments;
        arguments.insert(QLatin1String("minutes"), 10);
        co_await call(QLatin1String("snooze"), arguments);
    }
}

QCoro::Task<void> AlarmCtl::reportUp()
{
    // When the host takes the action the report ends here, and neither the server nor the file is
    // touched.
    try {
        const QVariantMap arguments = _localAction(QStringLiteral("up"));
        co_await call(QLatin1String("localWakeAction"), arguments);
        co_return;
    } catch (const PlatformError& error) {
        if (!HostChannel::isNotImplemented(error))
            throw;
    }
    // The post is tried once. No network, no session token and a refusal all count the same: the
    // failure is logged and posted stays false, which leads to the file.
    bool posted = false;
    try {
        QJsonObject body;
        body.insert(QLatin1String("action"), QLatin1String("up"));
        const QString path = QStringLiteral("/api/alarm");
        co_await Api::instance().post(path, body, kUpTimeout);
        posted = true;
    } catch (...) {
        qCInfo(lcAlarm) << "the wake-up did not reach the server; kept as pending";
    }
    if (posted)
        co_return;
    // An empty name from _pending() means there is no place for the mark. Truncate replaces an
    // earlier mark, so the file holds one object with a single "date", the local day from now().
    QFile file(_pending());
    if (!file.fileName().isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QJsonObject mark;
        mark.insert(QLatin1String("date"), now().date().toString(Qt::ISODate));
        file.write(QJsonDocument(mark).toJson(QJsonDocument::Compact));
        // Closed first, so the content is written out before the file is handled by its path.
        file.close();
        makePrivateFile(file.fileName());
    } else {
        qCInfo(lcAlarm) << "the pending wake-up mark was not written";
    }
}

QCoro::Task<std::optional<QDateTime>> AlarmCtl::lastLocalUp()
{
    QVariant reply;
    try {
        // Unlike in editPending(), every PlatformError reads as unknown here, not just a missing
        // method.
        reply = co_await call(QStringLiteral("lastLocalUp"));
    } catch (const PlatformError&) {
        co_return std::nullopt;
    }
    bool ok = false;
    // ok is false for a reply that is no number, so a text such as "soon" gives none instead of
    // the start of the epoch.
    const qint64 ms = reply.toLongLong(&ok);
    if (reply.isNull() || !ok)
        co_return std::nullopt;
    co_return QDateTime::fromMSecsSinceEpoch(ms);
}

QCoro::Task<void> AlarmCtl::openPhoto()
{
    co_await call(QStringLiteral("openPhoto"));
}

QCoro::Task<void> AlarmCtl::openFullScreenSettings()
{
    co_await call(QStringLiteral("openFullScreenSettings"));
}

QCoro::Task<void> AlarmCtl::openNotificationSettings()
{
    co_await call(QStringLiteral("openNotificationSettings"));
}

QCoro::Task<void> AlarmCtl::stopIfWakeDone(QJsonObject protocol)
{
    // An absent, null or otherwise unsuitable value does not parse as a date, and the method then
    // ends before asking the host anything.
    const QJsonValue value = protocol.value(QLatin1String("wake_done_at"));
    const QString text
        = value.isString() ? value.toString() : (value.isDouble() ? QString::number(value.toDouble()) : QString());
    const QDateTime doneAt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!doneAt.isValid())
        co_return;
    const QVariant active = co_await call(QStringLiteral("wakeActive"));
    if (active.typeId() != QMetaType::Bool || !active.toBool())
        co_return;
    const QVariant since = co_await call(QStringLiteral("wakeSince"));
    // With no start time known, 0 lets any recorded wake-up after the start of the epoch end the
    // wake mode.
    const qint64 sinceMs = since.isNull() ? 0 : since.toLongLong();
    // Strictly later: a wake-up recorded at or before the start belongs to an earlier alarm and
    // must not end this one. With sinceMs 5000, 5001 stops it and 5000 does not.
    if (doneAt.toMSecsSinceEpoch() > sinceMs)
        co_await call(QStringLiteral("wakeStop"));
}

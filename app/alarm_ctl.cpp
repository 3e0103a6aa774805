#include "alarm_ctl.h"

#include "platform/host_channel.h"
#include "sovel_session.h"

namespace {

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
        co_return (reply.typeId() == QMetaType::Bool) && reply.toBool();
    } catch (const PlatformError& error) {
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

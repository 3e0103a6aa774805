#include "wake_ctl.h"

#include "base/app_paths.h"
#include "platform/host_channel.h"

#include <QtCore/QFileInfo>

namespace {

const QString kChannel = QStringLiteral("brisko/assist");

QCoro::Task<bool> ask(QString method)
{
    const QVariant reply = co_await HostChannel::call(kChannel, std::move(method));
    co_return (reply.typeId() == QMetaType::Bool) && reply.toBool();
}

} // namespace

QCoro::Task<bool> WakeCtl::running()
{
    return ask(QStringLiteral("wakeRunning"));
}

QCoro::Task<void> WakeCtl::start()
{
    co_await HostChannel::call(kChannel, QStringLiteral("wakeStart"));
}

QCoro::Task<void> WakeCtl::stop()
{
    co_await HostChannel::call(kChannel, QStringLiteral("wakeStop"));
}

QCoro::Task<bool> WakeCtl::takeOffByUser()
{
    return ask(QStringLiteral("wakeTakeOffByUser"));
}

QString WakeModel::dir()
{
    return appSupportDir() + QStringLiteral("/kws-ru");
}

bool WakeModel::isReady()
{
    static const std::pair<const char*, qint64> kFiles[] = {
        { "encoder.int8.onnx", 26214060 },
        { "decoder.onnx", 2093080 },
        { "joiner.int8.onnx", 259417 },
        { "tokens.txt", 6388 },
    };
    if (appSupportDir().isEmpty())
        return false;
    const QString folder = dir();
    for (const auto& [name, size] : kFiles) {
        const QFileInfo file(folder + QLatin1Char('/') + QLatin1String(name));
        if (!file.isFile() || file.size() != size)
            return false;
    }
    return true;
}

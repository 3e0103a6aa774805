#include "update.h"

#include "api.h"
#include "base/json.h"
#include "platform/host_channel.h"

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>

#include <chrono>
#include <cmath>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcUpdate, "dorvo.update")

namespace {

const QString kChannel = QStringLiteral("brisko/update");

qint64 codeOf(const QVariant& value)
{
    bool ok = false;
    const double code = value.toDouble(&ok);
    return ok && std::isfinite(code) ? qint64(code) : 0;
}

} // namespace

Updater& Updater::instance()
{
    static auto* updater = new Updater;
    return *updater;
}

qint64 Updater::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<QVariantMap> Updater::refreshInfo()
{
    const QString method = QStringLiteral("info");
    const QVariant reply = co_await HostChannel::call(kChannel, method);
    if (reply.typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("the host has no update information");
    m_info = reply.toMap();
    co_return m_info;
}

QCoro::Task<void> Updater::check(bool force)
{
    if (m_checking)
        co_return;
    const qint64 started = now();
    if (!force && m_lastCheck && started - *m_lastCheck < kCheckIntervalMs)
        co_return;
    m_checking = true;
    try {
        const QVariantMap info = co_await refreshInfo();
        const qint64 installed = codeOf(info.value(QStringLiteral("code")));
        Api::GetOptions options;
        options.cached = false;
        options.timeout = std::chrono::seconds(15);
        const QString path = QStringLiteral("/api/app/latest");
        const QJsonObject release = co_await Api::instance().get(path, options);
        m_lastCheck = started;
        const qint64 latest = codeOf(release.value(QLatin1String("code")).toVariant());
        const std::optional<QJsonObject> next = installed < latest ? std::optional(release) : std::nullopt;
        if (next != m_release) {
            m_release = next;
            Q_EMIT releaseChanged();
        }
    } catch (const std::exception& error) {
        qCDebug(lcUpdate) << "update check failed:" << error.what();
    } catch (...) {
        qCDebug(lcUpdate) << "update check failed";
    }
    m_checking = false;
}

QCoro::Task<bool> Updater::checkNow()
{
    co_await check(true);
    co_return m_release.has_value();
}

QCoro::Task<QString> Updater::version()
{
    if (m_info.isEmpty())
        co_await refreshInfo();
    co_return str(m_info.value(QStringLiteral("name")));
}

void Updater::resetForTesting()
{
    m_info.clear();
    m_release.reset();
    m_lastCheck.reset();
    m_checking = false;
    m_clock = {};
}

/*
 * Keeps the last push message that came in while the app was in front, and turns page names into
 * actions. Three names go to the host's settings pages; other text goes to the opener, if one is
 * set. A change of the message is announced through setForeground, which the session reset uses
 * too.
 */
#include "push.h"

#include "sovel_session.h"
#include "usage.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcPush, "dorvo.push")

namespace {

// The callers drop the returned task. The frame owns the inner one, so the work goes on and a
// std::exception ends in the debug log.
QCoro::Task<void> openQuietly(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qCDebug(lcPush) << "the host did not open the page:" << error.what();
    }
}

} // namespace

Push& Push::instance()
{
    static auto* push = new Push;
    return *push;
}

void Push::setForeground(std::optional<QVariantMap> message)
{
    m_foreground = std::move(message);
    Q_EMIT foregroundChanged();
}

void Push::resetSession()
{
    m_registration.clear();
    setForeground(std::nullopt);
}

QCoro::Task<void> Push::registerCurrentSession()
{
    // No push service on this platform: the token is read and nothing is sent anywhere.
    const std::optional<QString> token = SovelSession::instance().token();
    Q_UNUSED(token);
    co_return;
}

void Push::openPage(const QVariant& page)
{
    if (page.typeId() != QMetaType::QString)
        return;
    const QString name = page.toString();
    if (name == QLatin1String("accessibility"))
        openQuietly(Usage::openAccessibility());
    else if (name == QLatin1String("media"))
        openQuietly(Usage::openMediaAccess());
    else if (name == QLatin1String("usage"))
        openQuietly(Usage::openSettings());
    else if (m_pageOpener)
        m_pageOpener(name);
}

void Push::resetForTesting()
{
    // Written directly, so unlike resetSession this emits no foregroundChanged.
    m_foreground.reset();
    m_registration.clear();
    m_pageOpener = {};
}

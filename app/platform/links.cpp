#include "platform/links.h"

#include "l10n/l10n.h"
#include "ui/overlays.h"

#include <kit/engine.h>
#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <exception>

Q_LOGGING_CATEGORY(lcLinks, "dorvo.links")

namespace {

const QString kChannel = QStringLiteral("brisko/links");
const QString kOpen = QStringLiteral("open");
const QString kUrl = QStringLiteral("url");

QPointer<kit::BinaryMessenger> g_messenger;
bool g_injected = false;

kit::BinaryMessenger* messenger()
{
    if (g_injected)
        return g_messenger;
    if (kit::Engine* engine = kit::Engine::current())
        return engine->appMessenger();
    return nullptr;
}

// The address as the host gets it, or empty when it is not one to open.
QString linkToOpen(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid())
        return {};
    // Only web pages leave the app: a file, script or custom scheme could run something on the machine.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    if (url.host().isEmpty())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

void setLinksMessenger(kit::BinaryMessenger* messenger)
{
    g_messenger = messenger;
    g_injected = messenger != nullptr;
}

namespace {

// False when the address was one to open and the host could not (or there is no host).
QCoro::Task<bool> sendLink(QString url)
{
    kit::BinaryMessenger* target = messenger();
    if (!target) {
        qCWarning(lcLinks) << "no host to open links";
        co_return false;
    }
    try {
        kit::MethodChannel channel(kChannel, target);
        QVariantMap arguments;
        arguments.insert(kUrl, url);
        const kit::MethodReply reply = co_await channel.call(kOpen, arguments);
        if (reply.ok())
            co_return true;
        qCDebug(lcLinks) << "the host did not open the link:" << reply.code;
    } catch (const std::exception& error) {
        qCDebug(lcLinks) << "opening a link failed:" << error.what();
    }
    co_return false;
}

} // namespace

QCoro::Task<void> openLink(QString address)
{
    const QString url = linkToOpen(address);
    if (url.isEmpty()) {
        qCDebug(lcLinks) << "not a web address; not opened";
        co_return;
    }
    co_await sendLink(url);
}

QCoro::Task<void> openLinkOrSay(QWidget* context, QString address)
{
    const QString url = linkToOpen(address);
    if (url.isEmpty()) {
        qCDebug(lcLinks) << "not a web address; not opened";
        co_return;
    }
    QPointer<QWidget> shown(context);
    if (!co_await sendLink(url) && shown)
        toast(shown, t()->linkNotOpened(url));
}

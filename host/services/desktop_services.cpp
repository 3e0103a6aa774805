/*
 * Carries out the bridge's requests with desktop objects that it owns. The tray item and the hot
 * key are made when the bridge asks for them to be installed; notifications, speech and sound are
 * made by the first call that needs them and kept from then on. What the user does in the tray, on
 * a notification or with the hot key travels back to the bridge.
 */
#include "host/services/desktop_services.h"
#include "host/services/hot_key.h"
#include "host/services/image_clipboard.h"
#include "host/services/notifications.h"
#include "host/services/sound_player.h"
#include "host/services/speech_output.h"
#include "host/services/tray_item.h"
#include "host/services/window_activation.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMainWindow>

DesktopServices::DesktopServices(MacBridge& bridge)
    : DesktopServices(bridge, Options())
{
}

DesktopServices::DesktopServices(MacBridge& bridge, Options options)
    : m_bridge(&bridge)
    , m_options(std::move(options))
{
    // From here on the tray can be handed m_options.quit without a check for an empty function.
    if (!m_options.quit)
        m_options.quit = [] { QCoreApplication::quit(); };
}

DesktopNotifications& DesktopServices::notifications()
{
    if (!m_notifications) {
        m_notifications = std::make_unique<DesktopNotifications>(m_options.bus.value_or(QDBusConnection::sessionBus()));
        // The bridge is captured as a QPointer, so a click that arrives after the bridge is gone
        // is dropped.
        QObject::connect(m_notifications.get(), &DesktopNotifications::clicked, m_notifications.get(),
            [bridge = m_bridge](const QString& open) {
                if (bridge)
                    bridge->notificationResponse(open);
            });
    }
    return *m_notifications;
}

// Defined here because the header only forward-declares the classes that the unique_ptr members
// delete.
DesktopServices::~DesktopServices() = default;

void DesktopServices::installStatusItem(MacBridge& bridge)
{
    QPointer<MacBridge> b(&bridge);
    m_tray = std::make_unique<TrayItem>(TrayItem::Actions {
        [b] {
            if (b)
                b->say();
        },
        [b] {
            if (b)
                b->openApp();
        },
        m_options.quit,
    });
    m_tray->offerInWindow(qobject_cast<QMainWindow*>(bridge.window()));
}

void DesktopServices::installHotKey(MacBridge& bridge)
{
    m_hotKey = std::make_unique<GlobalHotKey>();
    // Queued: the press is handled first, then the window comes up and "say" goes out.
    QObject::connect(m_hotKey.get(), &GlobalHotKey::pressed, &bridge, &MacBridge::say, Qt::QueuedConnection);
    // The result is not needed: when the grab fails, the object stays but never emits pressed().
    m_hotKey->install();
}

void DesktopServices::requestNotificationPermission(std::function<void(bool)> done)
{
    notifications().request(std::move(done));
}

void DesktopServices::postNotification(
    const QString& title, const QString& body, const QString& open, const QString& id)
{
    notifications().post(title, body, open, id);
}

bool DesktopServices::speak(
    const QString& text, const QString& languageTag, float volume, std::function<void()> finished)
{
    if (!m_speech)
        m_speech = std::make_unique<SpeechOutput>(m_options.speechEngine);
    return m_speech->speak(text, languageTag, volume, std::move(finished));
}

void DesktopServices::stopSpeech()
{
    // Nothing is created just to be stopped: without a SpeechOutput no speech has begun.
    if (m_speech)
        m_speech->stop();
}

void DesktopServices::playFile(const QString& path, float volume, std::function<void(std::optional<double>)> started)
{
    if (!m_sound)
        m_sound = std::make_unique<SoundPlayer>();
    m_sound->play(path, volume, std::move(started));
}

void DesktopServices::stopPlayer()
{
    if (m_sound)
        m_sound->stop();
}

QVariant DesktopServices::clipboardPhoto()
{
    // The leading :: is needed, as the member of the same name hides the free function.
    return ::clipboardPhoto(QGuiApplication::clipboard()->mimeData());
}

void DesktopServices::activateWindow(QWidget& window)
{
    window.activateWindow();
    activateOnX11(window);
}

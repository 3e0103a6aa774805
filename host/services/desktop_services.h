#pragma once
#include "host/mac_bridge.h"

#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>
#include <memory>
#include <optional>

class DesktopNotifications;
class GlobalHotKey;
class SoundPlayer;
class SpeechOutput;
class TrayItem;

// The bridge's facilities on a Linux desktop: tray item, X11 hot key, desktop notifications,
// speech synthesiser, sound player and clipboard.
class DesktopServices : public BridgeServices {
public:
    struct Options {
        // None: the session bus, reached when a notification is first asked for.
        std::optional<QDBusConnection> bus;
        // Empty: the system's default speech engine.
        QString speechEngine;
        // What the tray's quit entry does.
        std::function<void()> quit;
    };
    explicit DesktopServices(MacBridge& bridge);
    DesktopServices(MacBridge& bridge, Options options);
    ~DesktopServices() override;

    void installStatusItem(MacBridge& bridge) override;
    void installHotKey(MacBridge& bridge) override;
    void requestNotificationPermission(std::function<void(bool granted)> done) override;
    void postNotification(const QString& title, const QString& body, const QString& open, const QString& id) override;
    bool speak(const QString& text, const QString& languageTag, float volume, std::function<void()> finished) override;
    void stopSpeech() override;
    void playFile(const QString& path, float volume, std::function<void(std::optional<double>)> started) override;
    void stopPlayer() override;
    QVariant clipboardPhoto() override;
    void activateWindow(QWidget& window) override;

    TrayItem* trayItem() const { return m_tray.get(); }
    GlobalHotKey* hotKey() const { return m_hotKey.get(); }

private:
    // Made on first use: connecting to the bus and watching the notification service would
    // otherwise hold up the window.
    DesktopNotifications& notifications();

    QPointer<MacBridge> m_bridge;
    Options m_options;
    std::unique_ptr<TrayItem> m_tray;
    std::unique_ptr<GlobalHotKey> m_hotKey;
    std::unique_ptr<DesktopNotifications> m_notifications;
    std::unique_ptr<SpeechOutput> m_speech;
    std::unique_ptr<SoundPlayer> m_sound;
};

#pragma once
#include <kit/method_channel.h>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWidget;

namespace kit {
class BinaryMessenger;
}

class MacBridge;

// The desktop facilities behind the bridge: notifications, speech, sound, the image clipboard,
// the tray item and the hot key. The defaults do nothing and answer as if the facility were
// missing, so every call still gets its reply; the real services replace them.
class BridgeServices {
public:
    virtual ~BridgeServices() = default;

    virtual void installStatusItem(MacBridge&) { }
    virtual void installHotKey(MacBridge&) { }

    // Calls done(granted) once, now or later on the main thread.
    virtual void requestNotificationPermission(std::function<void(bool granted)> done) { done(false); }
    virtual void postNotification(const QString& title, const QString& body, const QString& open, const QString& id)
    {
        Q_UNUSED(title)
        Q_UNUSED(body)
        Q_UNUSED(open)
        Q_UNUSED(id)
    }

    // True when the utterance started; finished() then runs once on the main thread when it ends
    // by itself. False when nothing started: finished() is never called.
    virtual bool speak(const QString& text, const QString& languageTag, float volume, std::function<void()> finished)
    {
        Q_UNUSED(text)
        Q_UNUSED(languageTag)
        Q_UNUSED(volume)
        Q_UNUSED(finished)
        return false;
    }
    virtual void stopSpeech() { }
    // Opens and starts the file. started() runs once on the main thread, possibly before this
    // returns: with the sound's length in seconds once it plays, or with nothing when the file
    // cannot be played or stopPlayer() came first.
    virtual void playFile(const QString& path, float volume, std::function<void(std::optional<double>)> started)
    {
        Q_UNUSED(path)
        Q_UNUSED(volume)
        started(std::nullopt);
    }
    virtual void stopPlayer() { }

    // A ClipboardImage map, or null.
    virtual QVariant clipboardPhoto() { return {}; }

    // Gives the shown and raised window the keyboard, in front of other applications.
    virtual void activateWindow(QWidget& window);
};

// The one native object behind twelve of the host's channels.
class MacBridge : public QObject {
    Q_OBJECT
public:
    // settingsPath: where the host keeps its own values; empty means the host's default file.
    explicit MacBridge(QString settingsPath = {}, QObject* parent = nullptr);
    ~MacBridge() override;

    static MacBridge& shared();
    static QStringList stubs();
    static QString defaultSettingsPath();
    // Persona language code to the speech voice's language tag; unknown or none gives "ru-RU".
    static QString bcp47(const QVariant& code);

    void setServices(std::unique_ptr<BridgeServices> services);
    using LinkOpener = std::function<bool(const QUrl&)>;
    void setLinkOpener(LinkOpener opener) { m_openLink = std::move(opener); }

    // Named registerWith because "register" is a C++ keyword.
    void registerWith(QWidget* window, kit::BinaryMessenger* messenger);
    // The main window it was registered with; null before.
    QWidget* window() const { return m_window; }
    void handle(const QString& channel, const kit::MethodCall& call, const kit::MethodResultPtr& result);

    void say();
    void showWindow();
    void openApp() { showWindow(); }
    // A click on one of our notifications; open is the notification's "open" entry.
    void notificationResponse(const QVariant& open);
    void stopSound();

private:
    using Args = QVariantMap;
    using Result = kit::MethodResultPtr;
    struct Row;
    static const Row kRows[];

    void openLink(const Args& args, const Result& result);
    void isPinned(const Args& args, const Result& result);
    void deviceZone(const Args& args, const Result& result);
    void updateInfo(const Args& args, const Result& result);
    void readClipboard(const Args& args, const Result& result);
    void startTab(const Args& args, const Result& result);
    void takeOpen(const Args& args, const Result& result);
    void requestNotifications(const Args& args, const Result& result);
    void showNotification(const Args& args, const Result& result);
    void voice(const Args& args, const Result& result);
    void setVoice(const Args& args, const Result& result);
    void playFile(const Args& args, const Result& result);
    void speak(const Args& args, const Result& result);
    void stop(const Args& args, const Result& result);
    void speechFinished();

    QPointer<QWidget> m_window;
    std::map<QString, std::unique_ptr<kit::MethodChannel>> m_channels;
    std::unique_ptr<BridgeServices> m_services;
    std::optional<QString> m_pendingOpen;
    Result m_speakDone;
    // Bumped whenever speech is cut off, so a late end of a stopped utterance answers nothing.
    quint64 m_speechGeneration = 0;
    QString m_settingsPath;
    LinkOpener m_openLink;
};

#pragma once
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <qt6keychain/keychain.h>

#include <kit/codec.h>
#include <kit/method_channel.h>

namespace kit {
class BinaryMessenger;
}

// How a store is set up; tests give their own item, settings file, quit and clock.
struct SovelVaultOptions {
    // The keychain item's service; a fixed reverse-DNS name of the app.
    QString bundleID = QStringLiteral("app.dorvo.Dorvo");
    // Part of the item's name, so each build version keeps an item of its own. Empty: the
    // application version, else "development".
    QString build;
    // The settings file of the installation id; empty: the host's own settings scope.
    QString settingsFile;
    // The host's own file, which holds the chosen voice; empty: the bridge's default file.
    QString hostFile;
    // Ends the application after a wipe; empty: quit the event loop.
    std::function<void()> quit;
    // Milliseconds since the epoch; empty: the wall clock.
    std::function<qint64()> clock;
};

// The host's secure store of the account session behind "keva/sovel": one record in one item of
// the Secret Service (through QtKeychain, never a plain-text fallback), an in-memory copy, the
// installation id in the host's settings, and the wipe on sign-out.
class SovelVault : public QObject {
    Q_OBJECT
public:
    enum class VaultError {
        invalidSession,
        keychain,
    };

    using Options = SovelVaultOptions;

    static SovelVault& shared();
    explicit SovelVault(Options options = {}, QObject* parent = nullptr);
    ~SovelVault() override;

    // Creates "keva/sovel" on the messenger and answers it; an earlier channel is released.
    void registerWith(kit::BinaryMessenger* messenger);
    // Begins reading the stored record now, on the keychain's own thread; the first read is answered
    // from it. The host calls it as soon as it knows it is the running Dorvo, so the keychain works
    // while the window and the application code load.
    void readAhead();

    // The item's account name: "sovel-session-" and the build.
    QString itemKey() const;
    // The folders a wipe removes: the app's data and cache folders, from its fixed names.
    QStringList appFolders() const;

    static constexpr auto kInstallKey = "sovel-installation";
    static constexpr auto kErrorCode = "sovel_storage";
    static constexpr auto kErrorMessage = "Local account storage is unavailable";

    // What one call of the keychain's thread found out.
    enum class Access {
        Open,
        // The keychain cannot be used without the user (locked, no keyring) or there is no Secret
        // Service at all: reads find nothing and saves live in memory only.
        Refused,
    };
    struct JobOutcome {
        QKeychain::Error error = QKeychain::NoError;
        QString message;
        QByteArray data;
    };
    struct KeychainReply {
        Access access = Access::Refused;
        // Only when the keychain was open.
        JobOutcome outcome;
    };

private:
    void enqueue(kit::MethodCall call, kit::MethodResultPtr result);
    QCoro::Task<void> drain();
    QCoro::Task<void> handle(kit::MethodCall call, kit::MethodResultPtr result);

    QString installation();
    QCoro::Task<std::optional<QVariantMap>> read();
    QCoro::Task<void> save(QVariantMap record);
    QCoro::Task<void> wipe();
    void removeSettings();
    qint64 now() const;

    Options m_options;
    std::optional<QVariantMap> m_currentSession;
    std::optional<QFuture<KeychainReply>> m_readAhead;
    std::unique_ptr<kit::MethodChannel> m_channel;
    std::deque<std::pair<kit::MethodCall, kit::MethodResultPtr>> m_queue;
    bool m_draining = false;
};

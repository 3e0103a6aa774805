#pragma once
// Keeps the installed application up to date where the host can replace its package: the service
// names the newest release, the package comes down by a resumable stream backed by short ranged
// requests, and the host ("brisko/update") installs it. This host answers "info" with nothing, so a
// check ends at its first step and no release is ever offered; the rest waits for a host that can.
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFile;
namespace kit {
class MethodChannel;
}

enum class UpdatePhase {
    available, // a newer release is known
    downloading,
    ready, // the package is on disk
    permission, // the host cannot install
    installing, // handed to the host
    error,
};

// Where an update stands; every change makes a new one.
struct UpdateState {
    QJsonObject release; // "code", "name", "notes", "size", "sha256"
    UpdatePhase phase = UpdatePhase::available;
    double progress = 0; // share of the package on disk while downloading
    std::optional<QString> error; // the text shown in phase error

    qint64 code() const;
    QString name() const; // the code as text when the release has no name
    QString notes() const; // trimmed
};

class Updater : public QObject {
    Q_OBJECT
public:
    static Updater& instance();

    // None: no newer release is known.
    const std::optional<UpdateState>& state() const { return m_state; }

    // Asks the host and the service; at most every ten minutes unless forced or after an error.
    // Never fails: a failure is logged and leaves the state as it was.
    QCoro::Task<void> check(bool force = false);
    // A forced check; whether a newer release is known afterwards.
    QCoro::Task<bool> checkNow();
    // Brings the release's package on disk. Never fails: failures end in phase error.
    QCoro::Task<void> download();
    // Hands the package to the host. Never fails: failures end in phase error.
    QCoro::Task<void> install(bool quiet = false);
    // The installed version's name; "" when the host does not say. Host errors reach the caller.
    QCoro::Task<QString> version();
    // The server setting "auto_update" is not false. (`auto` itself is a C++ keyword.)
    bool autoUpdate() const;

    // The package of a release and its folder: the app's own cache folder, private to the user, so
    // nothing another user plants can pass for a download.
    static QString folder();
    static QString packagePath(qint64 code);

    static constexpr qint64 kCheckIntervalMs = 600000;
    static constexpr int kRangeWorkers = 8;
    static constexpr qint64 kRangeBytes = 12288;
    static constexpr int kRangeFailures = 40;

    struct Timing {
        std::chrono::milliseconds stall { 8000 }; // no byte of the stream for this long
    };
    void setTiming(const Timing& timing) { m_timing = timing; }

    // Tests: a clean slate, a clock of their own (ms since the epoch) and the quiet-install switch,
    // which nothing in the application turns on.
    void resetForTesting();
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    void setQuietInstallForTesting(bool on) { m_quietInstall = on; }
    bool installing() const { return m_installing; }

    // Private steps, public for tests.
    QCoro::Task<QVariantMap> _refreshInfo();
    // Fetches [received, size) by ranged requests into `part`, in order; `progress` hears each
    // appended block's length. Leaves the file short after 40 failed requests in a row.
    QCoro::Task<void> _ranges(
        QFile* part, qint64 code, qint64 received, qint64 size, std::function<void(qint64)> progress);
    // Deletes every file of the update folder but the package of `keep` and its part.
    void _cleanup(std::optional<qint64> keep);
    QCoro::Task<void> _installQuietly();
    bool _canQuiet() const;
    void _set(UpdatePhase phase, std::optional<QString> error = {}, double progress = 0);

Q_SIGNALS:
    void stateChanged();

private:
    Updater();
    ~Updater() override;
    qint64 now() const;
    void listen();
    void setState(std::optional<UpdateState> state);
    QCoro::Task<void> fetch(UpdateState state);

    QVariantMap m_info;
    std::optional<UpdateState> m_state;
    std::optional<qint64> m_lastCheck;
    bool m_checking = false;
    bool m_downloading = false;
    bool m_installing = false;
    bool m_quietInstall = false;
    Timing m_timing;
    std::function<qint64()> m_clock;
    std::unique_ptr<kit::MethodChannel> m_channel;
};

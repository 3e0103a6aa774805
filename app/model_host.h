#pragma once
// The public host of speech models (dictation, voices, the wake phrase). It has its own HTTP client,
// apart from the API's, so the bearer token never travels there. Only https: redirects too must stay
// on https, at most 5 of them; a body never grows past the size the catalog lists.
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

// The host's address ("https://host[:port]"): DORVO_MODEL_HOST, else the settings value "model_host".
QString modelHostAddress();
// The owner part of every path: DORVO_MODEL_OWNER, else the settings value "model_owner".
QString modelHostOwner();
// "<host>/<owner>/<repo>/resolve/main/<file>"; an invalid QUrl when the host is not https or a part is
// not one plain path segment.
QUrl modelFileUrl(const QString& repo, const QString& file);

// One download's HTTP client: every file of the download goes through it, and it goes with it.
class ModelHostClient {
public:
    // A token list has no listed size; it may not grow past this.
    static constexpr qint64 kUnlistedLimit = 16 * 1024 * 1024;

    ModelHostClient();
    ~ModelHostClient();

    // Fetches `file` of `repo` into `partPath`, written from its start. `listedSize` above 0 is the
    // most it may be (kUnlistedLimit otherwise). `onBytes` gets the length of every chunk written.
    // Fails with SpeechFailure::http for a status other than 200, SpeechFailure::incomplete for a body
    // past its limit (the ".part" file is removed), a NetworkFailure for a refused address, a transfer
    // error or a silence longer than silenceLimit (the ".part" file stays).
    QCoro::Task<void> fetch(
        QString repo, QString file, QString partPath, qint64 listedSize, std::function<void(qint64)> onBytes);

    // How long a connection may stay silent before the download fails.
    static std::chrono::milliseconds silenceLimit();
    // Tests shorten it; zero restores 60 s.
    static void setSilenceLimitForTesting(std::chrono::milliseconds limit);

private:
    std::unique_ptr<QNetworkAccessManager> m_http;
};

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

// The public hub where the catalog's models and voices are published, and their owner there.
inline constexpr const char* kDefaultModelHost = "https://huggingface.co";
inline constexpr const char* kDefaultModelOwner = "csukuangfj";

// The host's address ("https://host[:port]"): DORVO_MODEL_HOST, else the settings value "model_host",
// else kDefaultModelHost.
QString modelHostAddress();
// The owner part of every path: DORVO_MODEL_OWNER, else the settings value "model_owner", else
// kDefaultModelOwner.
QString modelHostOwner();
// "<host>/<owner>/<repo>/resolve/main/<file>"; an invalid QUrl when the host is not https or a part is
// not one plain path segment.
QUrl modelFileUrl(const QString& repo, const QString& file);

// One download's HTTP client: every file of the download goes through it, and it goes with it.
class ModelHostClient {
public:
    // A token list has no listed size; it may not grow past this.
    static constexpr qint64 kUnlistedLimit = 16 * 1024 * 1024;
    // Whose download the failures name: a model's ("The model didn't download …") or a voice's.
    enum class Wording { Model, Voice };

    explicit ModelHostClient(Wording wording = Wording::Model);
    ~ModelHostClient();

    // Fetches `file` of `repo` into `partPath`, written from its start. `listedSize` above 0 is the
    // most it may be (kUnlistedLimit otherwise). `onBytes` gets the length of every chunk written.
    // Every failure is a SpeechFailure worded in the persona's language: an address that is not https
    // (General), no connection before an answer came (General), a status other than 200 (Http), a body
    // past its limit (FileSystem; the ".part" file is removed), a transfer cut or silent for longer than
    // silenceLimit after it began (FileSystem; the ".part" file stays).
    QCoro::Task<void> fetch(
        QString repo, QString file, QString partPath, qint64 listedSize, std::function<void(qint64)> onBytes);

    // How long a connection may stay silent before the download fails.
    static std::chrono::milliseconds silenceLimit();
    // Tests shorten it; zero restores 60 s.
    static void setSilenceLimitForTesting(std::chrono::milliseconds limit);

private:
    std::unique_ptr<QNetworkAccessManager> m_http;
    Wording m_wording;
};

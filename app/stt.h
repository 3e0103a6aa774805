#pragma once
// On-device dictation: the catalog of the three recognition models and the storage side of the
// engine `RodaDoz` (where the current model lives, whether it is complete, fetching what is missing).
// The current model follows the persona's language at every call.
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DictationSession;
class QTimer;
class _Worker;

struct SttModel {
    QString id; // "giga", "canary" or "whisper": the recogniser is configured by it
    QString dir; // the folder under the application-support folder
    QString repo; // the repository at the model host
    QList<QPair<QString, qint64>> files; // name and exact size, in download order; 0: only presence counts
    QStringList langs;

    // The listed sizes in megabytes, rounded half away from zero.
    int sizeMb() const;
};

// The three models, in order.
const QList<SttModel>& sttModels();
// The first model that serves `lang`; the first model when none does.
SttModel sttModelFor(const QString& lang);
SttModel sttModelFor(const QString& lang, const QList<SttModel>& catalog);

class RodaDoz : public QObject {
    Q_OBJECT
public:
    static RodaDoz& instance();

    // The model of the persona's language.
    SttModel model() const;
    // Its folder; empty when there is no application-support folder.
    QString folder() const;
    // Every file of the current model is there with its listed size (or at all, for size 0). Never
    // fails: no folder or a file-system error is false.
    QCoro::Task<bool> isReady();
    // Fetches what is missing of the current model; `onProgress` gets 0..1. Fails with a
    // SpeechFailure; completes only when the model is ready. A download of the same model that is
    // already under way is joined, never started twice (both would write the same ".part" files).
    QCoro::Task<void> download(std::function<void(double)> onProgress = {});
    // The progress of the current model's download under way; none when none runs.
    std::optional<double> downloadProgress() const;

    // On-device dictation: a recording whose phrases the recogniser of the persona's language turns
    // into text. The model starts loading when the microphone is granted; a load failure surfaces at
    // the first phrase. With `onEnd`, it is called once after `endAfter` of quiet following speech,
    // or after 8 s without speech; the recording goes on until the caller stops it.
    QCoro::Task<std::shared_ptr<DictationSession>> start(std::function<void(QString)> onPhrase,
        std::chrono::milliseconds endAfter = std::chrono::milliseconds(1500), std::function<void()> onEnd = {});

    // Tests swap in a catalog of small files; empty restores the real one.
    void setCatalogForTesting(QList<SttModel> catalog);

    // The recogniser of the persona's language for a session that starts: the running helper when
    // it serves that language, else a new one (an old one is stopped). Counts the session as live
    // until its _scheduleUnload. Fails with sttLoadFailed when the model cannot be loaded.
    QCoro::Task<std::shared_ptr<_Worker>> _ensureWorker();
    // A session ended. When none is live any more, the helper is stopped after the unload interval,
    // unless a session starts before.
    void _scheduleUnload();

    const std::shared_ptr<_Worker>& _worker() const { return m_worker; }
    QString _lang() const { return m_lang; }
    int liveSessions() const { return m_live; }
    bool unloadPending() const;
    // 180 s; tests shorten it. Zero restores the default.
    void setUnloadIntervalForTesting(std::chrono::milliseconds interval);
    // Stops the helper and forgets every session (tests).
    void resetRecogniserForTesting();

Q_SIGNALS:
    // A download under way into `folder` reached `progress` (0..1).
    void downloadProgressed(const QString& folder, double progress);

private:
    struct Download;
    RodaDoz();
    bool readyNow() const;
    void unload();
    QCoro::Task<void> fetch(SttModel model, QString dir);
    // The model's files of a folder whose load failed, so that it reads as not ready and is offered for
    // download again; never while a download of it runs.
    void discardModel(const SttModel& model, const QString& dir);

    QList<SttModel> m_catalog;
    std::shared_ptr<_Worker> m_worker;
    QString m_lang;
    QTimer* m_unloadTimer = nullptr;
    int m_live = 0;
    QHash<QString, std::shared_ptr<Download>> m_downloads; // by folder
};

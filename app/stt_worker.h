#pragma once
// The recogniser helper of one model and language: the process "dorvo-speech" loads the model and
// answers one phrase at a time over its standard input and output. A helper that ends, or is
// stopped, fails its waiting and later requests instead of leaving them waiting.
#include "base/helper_process.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>

struct SpeechFailure;

class _Worker : public QObject {
    Q_OBJECT
public:
    // Starts the helper for `folder`, model `id` and `lang`; completes once the model is loaded, or
    // fails with sttLoadFailed carrying the helper's reason.
    static QCoro::Task<std::shared_ptr<_Worker>> spawn(QString folder, QString id, QString lang);
    // The same, without waiting: the process starts now, ready() waits for the load.
    static std::shared_ptr<_Worker> start(const QString& folder, const QString& id, const QString& lang);
    QCoro::Task<void> ready();

    // The text of one phrase (16 kHz mono samples in -1..1). Requests are answered strictly in turn.
    QCoro::Task<QString> recognize(QVector<float> samples);
    // Stops the helper; what still waits fails.
    void dispose();
    // Loading or loaded, and not stopped or ended.
    bool usable() const;
    // The helper said that the recogniser could not take the model's files (or the library ended it
    // with an exit status while loading); not a helper that is missing, of another version, or killed
    // or crashed while loading.
    bool modelRejected() const { return m_modelRejected; }

    // The helper's program; by default "dorvo-speech" beside the application. Tests put a fake there.
    static QString program();
    static void setProgramForTesting(const QString& path);

    ~_Worker() override;

private:
    struct Step;
    _Worker();
    void onOutput();
    void onErrorOutput();
    void onEnded(const QString& reason, bool stopped);
    void sendNext();
    void settle(const std::shared_ptr<Step>& step, std::optional<QString> text, std::optional<SpeechFailure> failure);
    QString endReason(const QString& status) const;
    static QCoro::Task<void> wait(std::shared_ptr<Step> step);

    QProcess* m_process; // outlives a stopped worker until the helper has gone
    QByteArray m_frames;
    HelperErrorLines m_errors;
    std::shared_ptr<Step> m_load;
    std::deque<std::pair<std::shared_ptr<Step>, QByteArray>> m_queue; // the head is in the helper once sent
    bool m_inFlight = false;
    bool m_loaded = false;
    bool m_ended = false;
    bool m_started = false;
    bool m_crashed = false;
    bool m_refused = false; // the helper said the model does not load
    bool m_modelRejected = false;
};

#pragma once
// The wake phrase's keyword spotter with its stream, as the listener uses it. The real one runs in
// the helper "dorvo-speech --kws", so a model the library cannot take ends that process and never the
// listener's; tests install a scripted one.
#include "base/helper_process.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class KeywordSpotter : public QObject {
    Q_OBJECT
public:
    // Loads the model in `folder` with its "keywords.txt" and makes the stream; fails with a
    // SpeechFailure whose text says why.
    virtual QCoro::Task<void> create(QString folder) = 0;
    // Hands one frame of 16 kHz samples to the stream and decodes what is ready. Gives the label of a
    // keyword heard in it (the stream is then reset), or an empty text; a spotter that answers later
    // reports the keyword through `spotted`.
    virtual QString accept(const QVector<float>& samples) = 0;
    // Forgets what the stream has heard; a keyword from before it is never reported.
    virtual void reset() = 0;

    // The installed maker, else the helper's spotter. Null restores the helper's.
    static std::unique_ptr<KeywordSpotter> make();
    static void setFactory(std::function<std::unique_ptr<KeywordSpotter>()> factory);

Q_SIGNALS:
    void spotted(const QString& keyword);
    // The spotter is gone after it was made (its process ended); the text says why.
    void lost(const QString& text);
};

// The spotter in the helper process.
class HelperSpotter : public KeywordSpotter {
    Q_OBJECT
public:
    HelperSpotter();
    ~HelperSpotter() override;

    QCoro::Task<void> create(QString folder) override;
    QString accept(const QVector<float>& samples) override;
    void reset() override;

    // The helper's program; by default "dorvo-speech" beside the application.
    static QString program();
    static void setProgramForTesting(const QString& path);

Q_SIGNALS:
    // The load has come to an end: ready, refused or the helper gone.
    void settled();

private:
    void onOutput();
    void onErrorOutput();
    void onEnded(const QString& status);
    QString lastErrorLine() const;
    void write(char kind, const QVector<float>& samples);
    void later(std::function<void()> step);

    class QProcess* m_process;
    QByteArray m_frames;
    HelperErrorLines m_errors;
    quint32 m_resets = 0;
    bool m_ready = false;
    bool m_ended = false;
    QString m_failure; // why the load failed, once it has
};

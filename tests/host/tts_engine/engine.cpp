// A speech engine for the tests: it speaks nothing, takes a set time per utterance and writes
// what it was asked to say into the application's "dorvotest.spoken" property.
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtTextToSpeech/QTextToSpeechEngine>
#include <QtTextToSpeech/QTextToSpeechPlugin>
#include <QtTextToSpeech/QVoice>

// Follows the state path a speaker waits on: say() leads to Speaking, then m_end or stop() leads
// back to Ready.
class TestEngine : public QTextToSpeechEngine {
    Q_OBJECT
public:
    explicit TestEngine(QObject* parent)
        : QTextToSpeechEngine(parent)
    {
        m_end.setSingleShot(true);
        // Coarse timers may be off by 5 percent, 20 ms on a 400 ms utterance, which would eat into
        // the narrow limits the tests put on reply times.
        m_end.setTimerType(Qt::PreciseTimer);
        connect(&m_end, &QTimer::timeout, this, [this] { setState(QTextToSpeech::Ready); });
    }

    // Three languages with one region each, so a request for Spanish finds no match and one for
    // plain English has to settle for the United Kingdom.
    QList<QLocale> availableLocales() const override
    {
        return { QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::Ukrainian, QLocale::Ukraine),
            QLocale(QLocale::English, QLocale::UnitedKingdom) };
    }
    QList<QVoice> availableVoices() const override { return {}; }

    void say(const QString& text) override
    {
        // Locale and volume are noted as they stand now, so they must be set before say(). An
        // unset property reads as an empty list.
        QVariantList spoken = qApp->property("dorvotest.spoken").toList();
        spoken.append(QVariantMap { { "text", text }, { "locale", m_locale.name() }, { "volume", m_volume } });
        qApp->setProperty("dorvotest.spoken", spoken);
        // Like a real engine, the state changes come after say() has returned.
        QTimer::singleShot(0, this, [this] {
            setState(QTextToSpeech::Speaking);
            // The length is read when speaking starts, not when say() is called. Starting a
            // running timer begins it anew.
            m_end.start(qApp->property("dorvotest.utteranceMs").toInt());
        });
    }
    void stop(QTextToSpeech::BoundaryHint) override
    {
        // Stopping the timer drops the natural end; the queued Ready replaces it. A say() made
        // right after stop() is therefore recorded before that Ready arrives.
        m_end.stop();
        QTimer::singleShot(0, this, [this] { setState(QTextToSpeech::Ready); });
    }
    void pause(QTextToSpeech::BoundaryHint) override { }
    void resume() override { }
    double rate() const override { return 0; }
    bool setRate(double) override { return true; }
    double pitch() const override { return 0; }
    bool setPitch(double) override { return true; }
    QLocale locale() const override { return m_locale; }
    // Takes any locale, even one not listed in availableLocales(), so a wrong choice by the caller
    // shows up in the recorded utterance.
    bool setLocale(const QLocale& locale) override
    {
        m_locale = locale;
        return true;
    }
    double volume() const override { return m_volume; }
    bool setVolume(double volume) override
    {
        m_volume = volume;
        return true;
    }
    QVoice voice() const override { return {}; }
    bool setVoice(const QVoice&) override { return false; }
    QTextToSpeech::State state() const override { return m_state; }
    QTextToSpeech::ErrorReason errorReason() const override { return QTextToSpeech::ErrorReason::NoError; }
    QString errorString() const override { return {}; }

private:
    // Emits even when the state stays the same, so stop() on an idle engine still reports Ready.
    void setState(QTextToSpeech::State state)
    {
        m_state = state;
        Q_EMIT stateChanged(state);
    }

    // The starting locale is what the tests see as ru_RU when no language matches.
    QLocale m_locale { QLocale::Russian, QLocale::Russia };
    double m_volume = 1.0;
    QTextToSpeech::State m_state = QTextToSpeech::Ready;
    QTimer m_end;
};

class TestEnginePlugin : public QObject, public QTextToSpeechPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.speech.tts.plugin/6.0" FILE "engine.json")
    Q_INTERFACES(QTextToSpeechPlugin)
public:
    // Parameters and the error string are ignored, as creation has no way to fail; the parent owns
    // the engine.
    QTextToSpeechEngine* createTextToSpeechEngine(const QVariantMap&, QObject* parent, QString*) const override
    {
        return new TestEngine(parent);
    }
};

#include "engine.moc"

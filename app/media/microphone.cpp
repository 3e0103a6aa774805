// The microphone through Qt Multimedia, part of the module "libAppMedia.so".
#include "l10n/l10n.h"
#include "media/media_parts.h"
#include "speech_failure.h"
#include "stt_recorder.h"

#include <QtCore/QLoggingCategory>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSource>
#include <QtMultimedia/QMediaDevices>

namespace {

Q_LOGGING_CATEGORY(lcRecorder, "dorvo.speech.recorder")

QAudioFormat dictationFormat()
{
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// The input to record from, looked up afresh at every start: one connected since the last dictation
// (or since the app started) counts. The system's default first; when it cannot record 16 kHz mono,
// any other that can.
QAudioDevice dictationInput()
{
    const QAudioFormat format = dictationFormat();
    const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
    if (!preferred.isNull() && preferred.isFormatSupported(format))
        return preferred;
    for (const QAudioDevice& input : QMediaDevices::audioInputs())
        if (input.isFormatSupported(format))
            return input;
    return preferred;
}

// The default audio input through QAudioSource.
class MicrophoneRecorder : public AudioRecorder {
public:
    MicrophoneRecorder();
    ~MicrophoneRecorder() override;

    QCoro::Task<bool> mayRecord() override;
    void start() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> cancel() override;

private:
    void finish(bool keep);

    QAudioSource* m_source = nullptr;
    QIODevice* m_device = nullptr;
    bool m_ended = false;
};

MicrophoneRecorder::MicrophoneRecorder() = default;

MicrophoneRecorder::~MicrophoneRecorder()
{
    if (m_source) {
        m_source->disconnect(this);
        m_source->stop();
        delete m_source;
    }
}

QCoro::Task<bool> MicrophoneRecorder::mayRecord()
{
    // Qt 6.4 has no permission call: an input the system lets us see is one we may open.
    co_return !dictationInput().isNull();
}

void MicrophoneRecorder::start()
{
    const QAudioDevice input = dictationInput();
    if (input.isNull())
        throw SpeechFailure::noMicrophone();
    const QAudioFormat format = dictationFormat();
    if (!input.isFormatSupported(format)) {
        qCWarning(lcRecorder) << "the input cannot record 16 kHz mono:" << input.description();
        throw SpeechFailure::noMicrophone();
    }
    m_source = new QAudioSource(input, format, this);
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        qCWarning(lcRecorder) << "the input did not open:" << m_source->error();
        throw SpeechFailure::noMicrophone();
    }
    connect(m_device, &QIODevice::readyRead, this, [this] {
        const QByteArray bytes = m_device->readAll();
        if (!bytes.isEmpty())
            Q_EMIT chunk(bytes);
    });
    connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state != QAudio::StoppedState || m_ended)
            return;
        // Stopped without being asked: the device failed or went away.
        if (m_source->error() != QAudio::NoError) {
            qCWarning(lcRecorder) << "the input failed:" << m_source->error();
            Q_EMIT failed(t()->sttNoMicrophone());
        }
        finish(false);
    });
}

void MicrophoneRecorder::finish(bool keep)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_source) {
        const QByteArray rest = keep && m_device ? m_device->readAll() : QByteArray();
        m_source->disconnect(this);
        if (m_device)
            m_device->disconnect(this);
        m_source->stop();
        if (!rest.isEmpty())
            Q_EMIT chunk(rest);
    }
    Q_EMIT ended();
}

QCoro::Task<void> MicrophoneRecorder::stop()
{
    finish(true);
    co_return;
}

QCoro::Task<void> MicrophoneRecorder::cancel()
{
    finish(false);
    co_return;
}

} // namespace

std::unique_ptr<AudioRecorder> makeMicrophoneRecorder()
{
    return std::make_unique<MicrophoneRecorder>();
}

// The module "libDorvoSound.so": sound files through Qt Multimedia.
#include "host/services/sound_player.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QMediaPlayer>
#include <algorithm>

Q_LOGGING_CATEGORY(lcSound, "dorvo.sound")

namespace {

class QtSoundOutput : public QObject, public SoundOutput {
public:
    // One sound at a time: m_player is the current file's player and m_started the answer still
    // owed for it. Each callback runs once at most: with the length when the file has loaded, or
    // with nullopt when it fails, is stopped or is replaced.
    explicit QtSoundOutput(QObject* parent)
        : QObject(parent)
    {
    }
    ~QtSoundOutput() override { QtSoundOutput::stop(); }

    void play(const QString& path, float volume, std::function<void(std::optional<double>)> started) override
    {
        // Must come before m_started is overwritten: it answers the earlier caller with nullopt,
        // who would otherwise never hear back.
        stop();
        m_started = std::move(started);
        // A player per file, so no late signal of an earlier file reaches this one.
        m_player = new QMediaPlayer(this);
        auto* output = new QAudioOutput(m_player);
        output->setVolume(std::clamp(volume, 0.0f, 1.0f));
        m_player->setAudioOutput(output);
        QMediaPlayer* player = m_player;
        connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player](QMediaPlayer::MediaStatus status) {
            if (player != m_player || !m_started)
                return;
            if (status == QMediaPlayer::InvalidMedia) {
                settle(std::nullopt);
            } else if (status == QMediaPlayer::LoadedMedia) {
                // Without an output device the sound keeps its length but is not started: some
                // media back ends fail hard when asked to play into nothing.
                if (QMediaDevices::audioOutputs().isEmpty())
                    qCInfo(lcSound) << "no audio output: the sound is not heard";
                else
                    player->play();
                // Milliseconds become seconds, so 2500 gives 2.5; a negative duration counts as 0.
                settle(std::max<qint64>(player->duration(), 0) / 1000.0);
            }
        });
        connect(player, &QMediaPlayer::errorOccurred, this, [this, player](QMediaPlayer::Error, const QString& text) {
            if (player != m_player)
                return;
            qCInfo(lcSound) << "cannot play the sound:" << text;
            // Does nothing for an error after loading, since the answer has been given by then.
            settle(std::nullopt);
        });
        // Set after the signals are connected, so a status reported during this call is not
        // missed.
        m_player->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    }

    void stop() override
    {
        if (QMediaPlayer* player = std::exchange(m_player, nullptr)) {
            player->disconnect(this);
            player->stop();
            // Deleted later because stop() can run inside one of this player's own signals, when
            // the callback starts or stops a sound.
            player->deleteLater();
        }
        settle(std::nullopt);
    }

private:
    void settle(std::optional<double> seconds)
    {
        // Emptied before the call, so a callback that calls play() again keeps the new m_started
        // it stores.
        if (auto started = std::exchange(m_started, nullptr))
            started(seconds);
    }

    QMediaPlayer* m_player = nullptr;
    std::function<void(std::optional<double>)> m_started;
};

} // namespace

extern "C" Q_DECL_EXPORT SoundOutput* dorvo_make_sound_output(QObject* parent)
{
    return new QtSoundOutput(parent);
}

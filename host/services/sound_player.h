#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

class QMediaPlayer;

// Plays one sound file at a time.
class SoundPlayer : public QObject {
    Q_OBJECT
public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    // Stops what plays and opens the file. started() runs once: with the length in seconds once
    // the sound is under way, or with nothing when the file cannot be played or stop() came first.
    void play(const QString& path, float volume, std::function<void(std::optional<double>)> started);
    void stop();

private:
    void settle(std::optional<double> seconds);

    QMediaPlayer* m_player = nullptr;
    std::function<void(std::optional<double>)> m_started;
};

#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

// What plays the files: Qt Multimedia, in the module "libDorvoSound.so" beside the program, which is
// loaded with the first sound so that its audio and codec libraries stay out of the start.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual void play(const QString& path, float volume, std::function<void(std::optional<double>)> started) = 0;
    virtual void stop() = 0;
};

// The module's maker; the output is a QObject child of `parent`.
using MakeSoundOutput = SoundOutput* (*)(QObject* parent);
inline constexpr char kMakeSoundOutput[] = "dorvo_make_sound_output";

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
    SoundOutput* m_output = nullptr;
};

/*
 * Checks that a sound file exists, loads the output module on the first playable request and hands
 * the file to it. A failed load leaves m_output null, so a later play() tries again.
 */
#include "host/services/sound_player.h"

#include <kit/module.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

SoundPlayer::SoundPlayer(QObject* parent)
    : QObject(parent)
{
}

SoundPlayer::~SoundPlayer()
{
    stop();
}

void SoundPlayer::play(const QString& path, float volume, std::function<void(std::optional<double>)> started)
{
    // Comes before the file check, so a bad path also silences the current sound.
    stop();
    if (!QFileInfo(path).isFile()) {
        started(std::nullopt);
        return;
    }
    if (!m_output) {
        const QString module
            = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libDorvoSound.so"));
        if (auto make = reinterpret_cast<MakeSoundOutput>(kit::resolveModule(module, kMakeSoundOutput)))
            m_output = make(this);
    }
    if (!m_output) {
        started(std::nullopt);
        return;
    }
    m_output->play(path, volume, std::move(started));
}

void SoundPlayer::stop()
{
    if (m_output)
        m_output->stop();
}

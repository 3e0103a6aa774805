/*
 * Builds the speech code's failures, pairing each kind with its text and, where one applies, a
 * status or code. Localised texts are looked up when the failure is made, so a later language
 * change leaves them as they were.
 */
#include "speech_failure.h"

#include "l10n/l10n.h"

SpeechFailure SpeechFailure::general(QString text)
{
    return SpeechFailure { Kind::General, std::move(text), 0, {} };
}

SpeechFailure SpeechFailure::http(int status)
{
    return SpeechFailure { Kind::Http, t()->sttDownloadFailed(status), status, {} };
}

SpeechFailure SpeechFailure::fileSystem(QString text)
{
    return SpeechFailure { Kind::FileSystem, std::move(text), 0, {} };
}

SpeechFailure SpeechFailure::incomplete()
{
    return fileSystem(t()->sttDownloadIncomplete());
}

SpeechFailure SpeechFailure::platform(QString code, QString text)
{
    return SpeechFailure { Kind::Platform, std::move(text), 0, std::move(code) };
}

SpeechFailure SpeechFailure::noMicrophone()
{
    return SpeechFailure { Kind::NoMicrophone, t()->sttNoMicrophone(), 0, {} };
}

// Carries the General kind, so a caller that branches on the kind cannot tell a failed load from
// other general failures.
SpeechFailure SpeechFailure::loadFailed(const QString& reason)
{
    return general(t()->sttLoadFailed(reason));
}

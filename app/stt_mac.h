#pragma once
// The system's dictation through the host: the same recording and phrase cutting as on-device
// dictation, but the host's recogniser ("brisko/dictation") turns each phrase into text. This host
// has no system recogniser and answers "prepare" with false.
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class DictationSession;

namespace MacDictation {

// The locale tag of a persona language: ru-RU, en-US, es-ES, de-DE, uk-UA; ru-RU for any other.
QString tag(const QString& lang);

// Asks the host to prepare for the persona's language, then records. Anything but a plain true from
// "prepare" fails with the PlatformError "speech_unavailable" before the microphone opens; a failing
// "prepare" call fails with the host's error unchanged. No end point; nothing stays loaded.
QCoro::Task<std::shared_ptr<DictationSession>> start(std::function<void(QString)> onPhrase);

} // namespace MacDictation

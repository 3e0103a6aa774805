#pragma once
// The seam between the settings screens and the speech side's files: the catalog voices' files
// (`Voices`, in voice.h) and fetching the wake-phrase model (`WakeModel`, in wake_ctl.h), which tests
// replace.
#include "voice.h"

#include <QtCore/QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

class WakeModelFiles {
public:
    virtual ~WakeModelFiles() = default;
    // Fetches the missing files of the wake-phrase model, reporting 0..1; failures reach the caller.
    virtual QCoro::Task<void> fetch(std::function<void(double)> onProgress);

    static QCoro::Task<void> download(std::function<void(double)> onProgress);
    // Null goes back to the stand-in.
    static void install(std::shared_ptr<WakeModelFiles> files);
};

// The text a failed download shows: its own for the kinds above, else the exception's.
QString assetFailureText(std::exception_ptr failure);

// A download that could not be made; its text is shown to the user.
class SpeechAssetError : public std::exception {
public:
    explicit SpeechAssetError(QString text);
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_text;
    QByteArray m_what;
};

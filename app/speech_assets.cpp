/*
 * Runs the wake-phrase model's download through a replaceable backend and turns a failed download
 * into text for the screen. The static download() looks up the installed object and awaits its
 * virtual fetch(), which by default goes to WakeModel. assetFailureText() takes whatever exception
 * came out.
 */
#include "speech_assets.h"

#include "l10n/l10n.h"
#include "speech_failure.h"
#include "wake_ctl.h"

namespace {

std::shared_ptr<WakeModelFiles>& wakeFiles()
{
    static std::shared_ptr<WakeModelFiles> installed = std::make_shared<WakeModelFiles>();
    return installed;
}

} // namespace

SpeechAssetError::SpeechAssetError(QString text)
    : m_text(std::move(text))
    , m_what(m_text.toUtf8())
{
}

QString assetFailureText(std::exception_ptr failure)
{
    // Rethrowing is how the type behind an exception_ptr is read. SpeechAssetError must come
    // before its base std::exception; SpeechFailure has no such base and needs its own handler. A
    // null pointer or unknown type falls through to the general text.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const SpeechAssetError& error) {
        return error.text();
    } catch (const SpeechFailure& speech) {
        return speech.text;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return t()->voiceDownloadIncomplete();
}

QCoro::Task<void> WakeModelFiles::fetch(std::function<void(double)> onProgress)
{
    return WakeModel::download(std::move(onProgress));
}

QCoro::Task<void> WakeModelFiles::download(std::function<void(double)> onProgress)
{
    // This copy keeps the backend alive while its fetch is suspended, even if install() replaces
    // it meanwhile.
    const std::shared_ptr<WakeModelFiles> backend = wakeFiles();
    co_await backend->fetch(std::move(onProgress));
}

void WakeModelFiles::install(std::shared_ptr<WakeModelFiles> installed)
{
    wakeFiles() = installed ? std::move(installed) : std::make_shared<WakeModelFiles>();
}

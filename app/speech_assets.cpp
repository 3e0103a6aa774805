#include "speech_assets.h"

#include "l10n/l10n.h"

namespace {

std::shared_ptr<Voices>& voices()
{
    static std::shared_ptr<Voices> installed = std::make_shared<Voices>();
    return installed;
}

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
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const SpeechAssetError& error) {
        return error.text();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return t()->voiceDownloadIncomplete();
}

QCoro::Task<bool> Voices::ready(Voice)
{
    co_return false;
}

QCoro::Task<void> Voices::fetch(Voice, std::function<void(double)>)
{
    throw SpeechAssetError(t()->voiceDownloadIncomplete());
    co_return;
}

QCoro::Task<bool> Voices::isReady(Voice voice)
{
    // Held for the whole wait: a backend swapped meanwhile must not vanish under the call.
    const std::shared_ptr<Voices> backend = voices();
    co_return co_await backend->ready(std::move(voice));
}

QCoro::Task<void> Voices::download(Voice voice, std::function<void(double)> onProgress)
{
    const std::shared_ptr<Voices> backend = voices();
    co_await backend->fetch(std::move(voice), std::move(onProgress));
}

void Voices::install(std::shared_ptr<Voices> installed)
{
    voices() = installed ? std::move(installed) : std::make_shared<Voices>();
}

QCoro::Task<void> WakeModelFiles::fetch(std::function<void(double)>)
{
    throw SpeechAssetError(t()->voiceDownloadIncomplete());
    co_return;
}

QCoro::Task<void> WakeModelFiles::download(std::function<void(double)> onProgress)
{
    const std::shared_ptr<WakeModelFiles> backend = wakeFiles();
    co_await backend->fetch(std::move(onProgress));
}

void WakeModelFiles::install(std::shared_ptr<WakeModelFiles> installed)
{
    wakeFiles() = installed ? std::move(installed) : std::make_shared<WakeModelFiles>();
}

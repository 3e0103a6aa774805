/*
 * Keeps a catalog of speech voices, downloads their model files and renders lines of text to wave
 * files. A voice passed in serves only as a key: its id is looked up in the catalog, and folder,
 * size and speaker come from the record found there. Downloads and renderings are both written to
 * a ".part" file and renamed when complete. Readiness and download go through a replaceable shared
 * backend, while rendering runs a separate helper program under a time limit. Rendering does not
 * fetch anything, so the voice's files have to be on disk beforehand.
 */
#include "voice.h"

#include "base/app_paths.h"
#include "l10n/l10n.h"
#include "model_host.h"
#include "speech_failure.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <qcoro/qcoroprocess.h>

#include <cstdio>

Q_LOGGING_CATEGORY(lcVoices, "dorvo.speech.voices")

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kRenderLimit = 120s;
const QString kModelFile = QStringLiteral("model.onnx");
const QString kTokensFile = QStringLiteral("tokens.txt");

QList<Voice>& catalogOverride()
{
    static QList<Voice> catalog;
    return catalog;
}

QString& helperOverride()
{
    static QString path;
    return path;
}

// Zero stands for no override; runHelper then uses kRenderLimit.
std::chrono::milliseconds& renderLimitOverride()
{
    static std::chrono::milliseconds limit { 0 };
    return limit;
}

std::shared_ptr<Voices>& installedVoices()
{
    static std::shared_ptr<Voices> voices = std::make_shared<Voices>();
    return voices;
}

// One path segment that cannot climb or split a path.
bool plainSegment(const QString& part)
{
    // The first character cannot be a dot and a slash is not allowed anywhere, so "../x", ".x" and
    // an empty name fail, while "en_US-ryan-medium" passes.
    static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    return part != QLatin1String("..") && kPlain.match(part).hasMatch();
}

// The catalog's own record of the voice's id, or null for an id the catalog does not have.
const Voice* catalogEntry(const QString& id)
{
    // The pointer leads into the catalog list itself and is good only until that list is replaced;
    // fetch and render copy the record before they wait.
    for (const Voice& v : voiceCatalog())
        if (v.id == id)
            return &v;
    return nullptr;
}

SpeechFailure downloadIncomplete()
{
    return SpeechFailure::fileSystem(t()->voiceDownloadIncomplete());
}

SpeechFailure renderFailed()
{
    return SpeechFailure::general(t()->voiceRenderFailed());
}

// Moves a finished ".part" file over its name, replacing what was there.
bool putInPlace(const QString& part, const QString& target)
{
    // On POSIX, rename replaces an existing target in one step, whereas QFile::rename refuses one.
    // Both names lie in the same folder, so the move stays within one file system.
    return std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0;
}

bool readyNow(const Voice& entry, const QString& dir)
{
    const QFileInfo model(dir + QLatin1Char('/') + kModelFile);
    // The model must have exactly the catalog's byte count, so a truncated one is not ready. No
    // size is known for the token list, so its presence is enough.
    return model.isFile() && model.size() == entry.bytes && QFileInfo(dir + QLatin1Char('/') + kTokensFile).isFile();
}

// One rendering in a helper process of its own: true when the helper wrote the wave file.
QCoro::Task<bool> runHelper(QStringList arguments, QByteArray text)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The helper's standard output is discarded; its error output stays separate because the last
    // line of it goes into the log on failure.
    process.setStandardOutputFile(QProcess::nullDevice());
    // Bound first: GCC 12 may destroy a temporary of a co_await expression twice.
    auto awaitable = qCoro(process);
    const QString program = Voices::helperProgram();
    const bool started = co_await awaitable.start(program, arguments);
    if (!started) {
        qCWarning(lcVoices) << "the speech helper did not start:" << process.errorString();
        co_return false;
    }
    process.write(text);
    // Closing the channel, which happens once the pending text is written, gives the helper its
    // end of input.
    process.closeWriteChannel();
    const auto limit = renderLimitOverride().count() > 0 ? renderLimitOverride() : kRenderLimit;
    const bool finished = co_await awaitable.waitForFinished(limit);
    if (!finished) {
        qCWarning(lcVoices) << "the speech helper took too long; it is stopped";
        process.kill();
        // Reaps the killed process before the QProcess is destroyed at the end of the coroutine.
        // This wait blocks the thread, so it is limited to two seconds.
        process.waitForFinished(2000);
        co_return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Splitting empty output still gives one empty element, so last() has something to return
        // even when the helper said nothing.
        const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
        qCWarning(lcVoices) << "the speech helper failed, status" << process.exitCode()
                            << QString::fromUtf8(lines.last()).left(300);
        co_return false;
    }
    co_return true;
}

// Builds one catalog record. The display name is read as UTF-8 because it may be Cyrillic; the
// other texts are plain ASCII. Without a style the field stays empty rather than holding an empty
// string.
Voice voice(const char* id, const char* name, const char* lang, const char* gender, const char* model, qint64 bytes,
    int speaker = 0, bool plainText = false, bool sharedDir = false, const char* style = nullptr)
{
    return { QString::fromLatin1(id), QString::fromUtf8(name), QString::fromLatin1(lang), QString::fromLatin1(gender),
        QString::fromLatin1(model), bytes, speaker, plainText, sharedDir,
        style ? std::optional<QString>(QString::fromLatin1(style)) : std::nullopt };
}

} // namespace

const QList<Voice>& voiceCatalog()
{
    if (!catalogOverride().isEmpty())
        return catalogOverride();
    // Order matters: the first record is the fallback for unknown ids and languages, and voiceFor
    // takes the first match. The byte counts decide whether a model is complete and scale the
    // download progress, so each must equal the real file's size.
    static const QList<Voice> catalog {
        voice("irina", "Ирина", "ru", "f", "ru_RU-irina-medium", 63201422, 0, false, false, "calm"),
        voice("denis", "Денис", "ru", "m", "ru_RU-denis-medium", 63201422, 0, false, false, "calm"),
        voice("dmitri", "Дмитрий", "ru", "m", "ru_RU-dmitri-medium", 63201422, 0, false, false, "lively"),
        voice("ruslan", "Руслан", "ru", "m", "ru_RU-ruslan-medium", 63201422),
        voice("lessac", "Lessac", "en", "f", "en_US-lessac-medium", 63201425),
        voice("ryan", "Ryan", "en", "m", "en_US-ryan-medium", 63201425),
        voice("sharvard", "Sharvard", "es", "f", "es_ES-sharvard-medium", 76733743, 1),
        voice("davefx", "Davefx", "es", "m", "es_ES-davefx-medium", 63201422),
        voice("kerstin", "Kerstin", "de", "f", "de_DE-kerstin-low", 63104653),
        voice("thorsten", "Thorsten", "de", "m", "de_DE-thorsten-medium", 63201421),
        // One model speaks both Ukrainian voices; they share its folder.
        voice("lada", "Лада", "uk", "f", "uk_UA-ukrainian_tts-medium", 76735793, 0, true, true),
        voice("mykyta", "Микита", "uk", "m", "uk_UA-ukrainian_tts-medium", 76735793, 1, true, true),
    };
    return catalog;
}

// An unknown id yields the first voice of the catalog; catalogEntry is the lookup that reports a
// miss.
const Voice& voiceById(const QString& id)
{
    const QList<Voice>& catalog = voiceCatalog();
    for (const Voice& v : catalog)
        if (v.id == id)
            return v;
    return catalog.first();
}

// Language outweighs gender: "en" with "m" finds ryan, "de" with an unknown gender settles for
// kerstin, the first German voice, and a language without voices gets the first record of all.
const Voice& voiceFor(const QString& lang, const QString& gender)
{
    const QList<Voice>& catalog = voiceCatalog();
    for (const Voice& v : catalog)
        if (v.lang == lang && v.gender == gender)
            return v;
    for (const Voice& v : catalog)
        if (v.lang == lang)
            return v;
    return catalog.first();
}

// An empty list brings the built-in catalog back. Replacing an override ends the life of its
// records, so references obtained from voiceById or voiceFor must not be kept across this call.
void setVoiceCatalogForTesting(QList<Voice> catalog)
{
    catalogOverride() = std::move(catalog);
}

QString Voices::_dir(const Voice& voice)
{
    // The catalog's record, not the caller's: a folder is never named by outside input.
    const Voice* entry = catalogEntry(voice.id);
    // A voice with a folder of its own uses its id, as in "irina"; lada and mykyta both resolve to
    // "uk_UA-ukrainian_tts-medium", so one download serves the two.
    const QString name = entry ? (entry->sharedDir ? entry->model : entry->id) : QString();
    const QString support = appSupportDir();
    if (!entry || !plainSegment(name) || support.isEmpty())
        throw downloadIncomplete();
    return support + QStringLiteral("/voices/") + name;
}

QCoro::Task<bool> Voices::ready(Voice voice)
{
    // Throws for an id the catalog does not have, so the lookup on the next line cannot be null.
    // An unknown voice is therefore a failure here and not a plain "not ready".
    const QString dir = _dir(voice);
    co_return readyNow(*catalogEntry(voice.id), dir);
}

QCoro::Task<void> Voices::fetch(Voice voice, std::function<void(double)> onProgress)
{
    const QString dir = _dir(voice);
    // A copy, because the catalog may be replaced while the downloads below are awaited. _dir has
    // already thrown if there is no such record.
    const Voice entry = *catalogEntry(voice.id);
    if (!makePrivateDir(dir))
        throw downloadIncomplete();
    const QString repo = QStringLiteral("vits-piper-") + entry.model;
    ModelHostClient client(ModelHostClient::Wording::Voice);
    {
        // The token list first and always; the model only when it is not already whole.
        const struct {
            QString name;
            QString source;
            // Zero when no size is known: such a file is fetched on each call and reports no
            // progress.
            qint64 size;
        } files[] = {
            { kTokensFile, kTokensFile, 0 },
            { kModelFile, entry.model + QStringLiteral(".onnx"), entry.bytes },
        };
        for (const auto& file : files) {
            const QString target = dir + QLatin1Char('/') + file.name;
            if (file.size > 0 && QFileInfo(target).isFile() && QFileInfo(target).size() == file.size)
                continue;
            const QString part = target + QStringLiteral(".part");
            qint64 received = 0;
            std::function<void(qint64)> onBytes;
            // Progress covers the model alone, so a caller whose model is already whole never
            // hears any.
            if (file.size > 0 && onProgress)
                onBytes = [&received, &onProgress, size = file.size](qint64 bytes) {
                    // Each call brings the length of a new block, and the sum becomes a share:
                    // 31600711 of 63201422 bytes report 0.5. The captured references hold because
                    // the fetch is awaited within this same loop pass.
                    received += bytes;
                    onProgress(std::min(1.0, double(received) / double(size)));
                };
            // If this throws, the rename below is not reached and a file already under the final
            // name stays as it was.
            co_await client.fetch(repo, file.source, part, file.size, onBytes);
            if (!putInPlace(part, target)) {
                qCWarning(lcVoices) << "cannot move" << part << "into place";
                throw downloadIncomplete();
            }
        }
    }
    // A model of the wrong length is caught here after its move. The next fetch sees the size
    // mismatch and downloads it again.
    if (!readyNow(entry, dir))
        throw downloadIncomplete();
}

QCoro::Task<bool> Voices::isReady(Voice voice)
{
    // Held for the whole wait: a backend swapped meanwhile must not vanish under the call.
    const std::shared_ptr<Voices> backend = installedVoices();
    co_return co_await backend->ready(std::move(voice));
}

QCoro::Task<void> Voices::download(Voice voice, std::function<void(double)> onProgress)
{
    // Kept in the coroutine's frame, so install() may swap the backend while this transfer runs on
    // with the old one.
    const std::shared_ptr<Voices> backend = installedVoices();
    co_await backend->fetch(std::move(voice), std::move(onProgress));
}

void Voices::install(std::shared_ptr<Voices> voices)
{
    // Null puts the standard backend back, so the shared pointer is never empty for isReady and
    // download.
    installedVoices() = voices ? std::move(voices) : std::make_shared<Voices>();
}

QString Voices::renderFolder()
{
    // The rendered files have fixed names, so they go into a folder nobody else can enter, made
    // under an unpredictable name, rather than straight into the shared temporary directory.
    static std::unique_ptr<QTemporaryDir> folder;
    // One folder serves the whole run and is removed with its contents when the static is
    // destroyed at exit. A failed creation leaves an invalid object, so the next call tries again.
    if (!folder || !folder->isValid()) {
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/dorvo-voices-XXXXXX"));
        if (!folder->isValid()) {
            qCWarning(lcVoices) << "no private temporary folder:" << folder->errorString();
            return {};
        }
        QFile::setPermissions(folder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return folder->path();
}

QCoro::Task<QString> Voices::render(
    Voice voice, QString text, std::optional<QList<QList<qint64>>> phonemes, QString tag)
{
    // The tag becomes part of a file name, so it must pass the same test as a folder name.
    const Voice* known = catalogEntry(voice.id);
    if (!known || !plainSegment(tag))
        throw renderFailed();
    const Voice entry = *known;
    QString dir;
    try {
        dir = _dir(entry);
    } catch (const SpeechFailure&) {
        throw renderFailed();
    }
    const QString folder = renderFolder();
    if (folder.isEmpty())
        throw renderFailed();
    // Tag "7" gives "alarm-7.wav". Rendering again with the same tag replaces that file, so an
    // earlier returned path then holds the new speech.
    const QString output = folder + QStringLiteral("/alarm-") + tag + QStringLiteral(".wav");

    // Only plain-text voices get past this branch. The others throw either way, with a message of
    // their own when the phonemes are absent.
    if (entry.plainText) {
        text = text.toLower();
    } else if (!phonemes) {
        throw SpeechFailure::general(QStringLiteral("no phonemes for ") + entry.id);
    } else {
        // This engine takes no phoneme ids, and these voices cannot read text without the phonemiser's
        // data, which is never downloaded: the caller speaks the line through the host instead.
        qCDebug(lcVoices) << entry.id << "needs phonemes that the engine cannot take";
        throw renderFailed();
    }

    // Written beside the result and moved over it, so a player never meets a half-written file.
    const QString part = output + QStringLiteral(".part");
    // Clears a leftover of an earlier run, so that finding the file afterwards shows this helper
    // wrote it.
    QFile::remove(part);
    // The helper takes these by position, and the text itself goes through its standard input. The
    // speaker number tells apart voices that share a model: 0 for lada, 1 for mykyta.
    const QStringList arguments { QStringLiteral("--tts"), dir + QLatin1Char('/') + kModelFile,
        dir + QLatin1Char('/') + kTokensFile, part, QString::number(entry.speaker) };
    const QByteArray utf8 = text.toUtf8();
    const bool written = co_await runHelper(arguments, utf8);
    // A clean exit is not enough: the file must exist and the move must succeed. On failure only
    // the part is removed, so an earlier result under the final name survives.
    if (!written || !QFileInfo(part).isFile() || !putInPlace(part, output)) {
        QFile::remove(part);
        throw renderFailed();
    }
    co_return output;
}

// Unless a test has set another path, the helper is expected in the same folder as the
// application's own executable.
QString Voices::helperProgram()
{
    if (!helperOverride().isEmpty())
        return helperOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/dorvo-speech");
}

void Voices::setHelperProgramForTesting(const QString& path)
{
    helperOverride() = path;
}

// Zero or a negative limit restores the usual 120 seconds, since runHelper accepts only positive
// overrides.
void Voices::setRenderLimitForTesting(std::chrono::milliseconds limit)
{
    renderLimitOverride() = limit;
}

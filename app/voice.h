#pragma once
// The downloadable voices the app can speak with, two for each language (four for Russian). The
// host and the server keep only a voice id; everything else about a voice is looked up here. A
// voice's files, their download and rendering a line with them are `Voices`.
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct Voice {
    QString id;
    QString name;
    QString lang;
    QString gender; // "f" or "m"
    QString model; // the model's name at the model host
    qint64 bytes = 0; // the exact size of the model file
    int speaker = 0;
    bool plainText = false; // reads lower-cased text instead of phonemes
    bool sharedDir = false; // its folder is named by the model, shared with the model's other voices
    std::optional<QString> style; // "calm", "lively" or none

    bool operator==(const Voice&) const = default;
};

// The catalog in its fixed order; the first voice is the default.
const QList<Voice>& voiceCatalog();
// The voice with that id, else the default voice.
const Voice& voiceById(const QString& id);
// The first voice of the language and gender, else the first of the language, else the default voice.
const Voice& voiceFor(const QString& lang, const QString& gender);
// Tests swap in a catalog (small model sizes); an empty list restores the real one.
void setVoiceCatalogForTesting(QList<Voice> catalog);

// A voice's files ("model.onnx" and "tokens.txt" in its folder under "voices"), fetched from the model
// host, and speech rendered with them into a wav file by the helper "dorvo-speech". Every folder is
// made from the catalog's entry of the voice's id, never from the record a caller hands in. Failures
// are SpeechFailures with their text in the persona's language. The virtual members are the seam
// that the settings' tests script.
class Voices {
public:
    virtual ~Voices() = default;
    // "model.onnx" has exactly the voice's size and "tokens.txt" exists. A voice outside the catalog
    // or no application-support folder fails.
    virtual QCoro::Task<bool> ready(Voice voice);
    // Fetches "tokens.txt" (always) and "model.onnx" (unless complete), reporting the model's share
    // 0..1; completes only when the voice is ready.
    virtual QCoro::Task<void> fetch(Voice voice, std::function<void(double)> onProgress);

    static QCoro::Task<bool> isReady(Voice voice);
    static QCoro::Task<void> download(Voice voice, std::function<void(double)> onProgress);
    // The path of a wav file holding `text` spoken by the voice, "alarm-<tag>.wav" in the app's
    // private temporary folder (a later rendering with the same tag replaces it). Voices that read
    // plain text read it lower-cased; the others need phonemes, which this engine cannot take, so
    // they fail without starting the helper.
    static QCoro::Task<QString> render(
        Voice voice, QString text, std::optional<QList<QList<qint64>>> phonemes, QString tag);
    // The voice's folder; fails for a voice outside the catalog or without an application-support
    // folder.
    static QString _dir(const Voice& voice);
    // The private folder (0700) that rendered files go to, made once per process; empty when it
    // cannot be made.
    static QString renderFolder();

    // Null goes back to the real files.
    static void install(std::shared_ptr<Voices> voices);

    // The helper's program: "dorvo-speech" beside the application unless a test names another.
    static QString helperProgram();
    static void setHelperProgramForTesting(const QString& path);
    // How long one rendering may take before the helper is killed (120 s; zero restores it).
    static void setRenderLimitForTesting(std::chrono::milliseconds limit);
};

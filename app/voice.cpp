#include "voice.h"

namespace {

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

const Voice& voiceById(const QString& id)
{
    const QList<Voice>& catalog = voiceCatalog();
    for (const Voice& v : catalog)
        if (v.id == id)
            return v;
    return catalog.first();
}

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

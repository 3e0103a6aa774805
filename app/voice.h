#pragma once
// The downloadable voices the app can speak with, two for each language (four for Russian). The
// host and the server keep only a voice id; everything else about a voice is looked up here.
#include <QtCore/QList>
#include <QtCore/QString>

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

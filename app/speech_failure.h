#pragma once
// The one failure type of the speech code (dictation, voices, the wake phrase). Callers branch on
// the kind; the text is what a view shows, taken in the persona's language when the failure is raised.
#include <QtCore/QString>

struct SpeechFailure {
    enum class Kind { General, Http, FileSystem, Platform, NoMicrophone };

    Kind kind = Kind::General;
    QString text;
    int status = 0; // Http: the status that came back
    QString code; // Platform: the code the channel call reported

    static SpeechFailure general(QString text);
    // "The model didn't download: HTTP <status>".
    static SpeechFailure http(int status);
    static SpeechFailure fileSystem(QString text);
    // "The model didn't download completely — try again", as a file-system failure.
    static SpeechFailure incomplete();
    static SpeechFailure platform(QString code, QString text);
    static SpeechFailure noMicrophone();
    // "Couldn't load the model: <reason>".
    static SpeechFailure loadFailed(const QString& reason);
};

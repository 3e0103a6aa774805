#pragma once
// The alarm's view of the downloadable voices: the language a voice speaks, whether it reads plain
// text, whether its model is on disk, and rendering one line into a wav file. The voice catalog and
// its renderer plug in here; without them every voice speaks the persona's language and is never
// ready, so every line goes to the host's speech synthesiser.
#include "alarm_texts.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

struct AlarmVoice {
    QString id;
    QString lang;
    bool plainText = false; // renders the text itself instead of the server's phonemes
};

class AlarmVoices {
public:
    virtual ~AlarmVoices() = default;
    virtual AlarmVoice byId(const QString& id) const;
    virtual QCoro::Task<bool> isReady(AlarmVoice voice);
    // The wav file made for `tag` ("preview", "phrase" …); fails with the text to show.
    virtual QCoro::Task<QString> render(Line line, AlarmVoice voice, QString tag);

    static AlarmVoices& current();
    // Null goes back to the stand-in.
    static void install(std::shared_ptr<AlarmVoices> voices);
};

// The catalog's voices and their files (voice.h): a voice speaks its own language, is ready when its
// files are whole, and renders through the speech helper. Start-up installs it.
class CatalogAlarmVoices : public AlarmVoices {
public:
    AlarmVoice byId(const QString& id) const override;
    // False also when the files cannot be checked: the alarm then speaks through the host.
    QCoro::Task<bool> isReady(AlarmVoice voice) override;
    QCoro::Task<QString> render(Line line, AlarmVoice voice, QString tag) override;
};

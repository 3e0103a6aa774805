#pragma once
// The voices of the persona's language to choose from, with their downloads; and the one way a voice
// choice is written: as the server setting, or straight to the host when the server cannot take it.
#include "voice.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;
class RadioRow;
class StyledText;

// A failure of the host call reaches the caller; a failed server write does not.
QCoro::Task<void> setVoice(QString id);

// The second line of a voice: its gender, then its manner when it has one ("female, calm").
QString voiceNote(const Voice& voice);

class VoicePicker : public QWidget {
    Q_OBJECT
public:
    explicit VoicePicker(std::function<void(QString)> onChanged = {}, QWidget* parent = nullptr);

    // The catalog's voices of the persona's language, in catalog order.
    QList<Voice> list() const;
    // Reads the host's voice and what is on the device; moves to a voice of the persona's language
    // when the stored one speaks another.
    QCoro::Task<void> load();
    // Chooses a voice (written again even when it is the current one) and fetches it when missing.
    QCoro::Task<void> pick(Voice voice);
    // Fetches a voice; a second call while one runs for the same voice does nothing.
    // `asked`: the user chose the voice, so a failure is shown; the download that opening the page
    // starts for the current voice fails silently.
    QCoro::Task<void> download(Voice voice, bool asked = true);
    // The placing page was rebuilt: loads again when the persona's language left the current voice.
    void refresh();

    const std::optional<QString>& currentId() const { return m_current; }
    bool isReady(const QString& id) const { return m_ready.value(id); }
    std::optional<double> progress(const QString& id) const;
    const std::optional<QString>& error() const { return m_error; }

protected:
    void changeEvent(QEvent* event) override;

    // Shown while the picker reads the host's voice and what is on the device.
    bool isLoading() const { return m_loading; }

private:
    // Builds the rows when the list of voices changed, then brings every row up to date in place:
    // progress ticks never take the rows down, so the list never goes blank under a download.
    void render();
    void build(const QList<Voice>& voices);

    std::function<void(QString)> m_onChanged;
    QVBoxLayout* m_list;
    QStringList m_built;
    QHash<QString, RadioRow*> m_rows;
    QHash<QString, StyledText*> m_ends;
    StyledText* m_errorText = nullptr;
    QWidget* m_busy = nullptr;
    std::optional<QString> m_current;
    QHash<QString, bool> m_ready;
    QHash<QString, double> m_progress;
    std::optional<QString> m_error;
    bool m_loading = false;
};

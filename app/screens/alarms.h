#pragma once
// The alarms page: whether the host may ring, the next alarm, each alarm with its time, zone, days,
// skip or one-time date and what it will say; the user's own words, the voice, a preview and a test
// ring. Every edit goes to the host at once and is then uploaded to the account's settings.
#include "alarm_item.h"

#include <QtCore/QPointer>
#include <QtCore/QTime>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class SubPage;

class AlarmsScreen : public QWidget {
    Q_OBJECT
public:
    explicit AlarmsScreen(QWidget* parent = nullptr);
    ~AlarmsScreen() override;

    // The settings' voice list; it reports the chosen voice id. Until one is installed the voice card
    // shows the current voice's id.
    using VoicePickerFactory = std::function<QWidget*(std::function<void(QString)> onChanged)>;
    static void setVoicePickerFactory(VoicePickerFactory factory);

    const QList<AlarmItem>& items() const { return m_items; }
    const QVariantMap& info() const { return m_info; }
    const QString& voiceId() const { return m_voiceId; }
    const std::optional<QString>& error() const { return m_error; }
    bool previewing() const { return m_previewing; }
    const QString& phrase() const { return m_phrase; }
    SubPage* page() const { return m_page; }

    // The first load has finished (or failed).
    bool isLoaded() const { return m_loaded; }

    // The edits the page's controls make: each changes the list in place, redraws and saves.
    void addAlarm();
    void removeAlarm(int index);
    void setEnabled(int index, bool on);
    void toggleDay(int index, int day);
    void setTime(int index, QTime time);
    // An empty zone is the device's zone.
    void setZone(int index, const QString& zone);
    void dontSkip(int index);
    void setOwnWords(int index, const QString& typed, bool textOnly);
    void setVoiceId(const QString& id);

    QCoro::Task<void> _load();
    QCoro::Task<void> _refreshInfo();
    QCoro::Task<void> _save();
    QCoro::Task<void> _pickTime(int index);
    QCoro::Task<void> _pickZone(int index);
    QCoro::Task<void> _editText(int index);
    QCoro::Task<void> _test();
    QCoro::Task<void> _preview();

    // "Next: tomorrow at 07:30" for the state's "next_at", or "No alarm set".
    static QString _next(const QVariantMap& info);
    // Monday first, without dots, each with a capital.
    static QStringList _dayNames();
    // A day key as "10 марта", always in Russian; anything else unchanged.
    static QString _dm(const QString& day);
    // A skip day that is today or later.
    static bool _skipAhead(const AlarmItem& item);
    // Trimmed, one blank between words, at most 300 code points.
    static QString _cleanText(const QString& typed);

    static constexpr int kMaxAlarms = 12;
    static constexpr int kMaxTextLength = 300;

private:
    void rebuild();
    QWidget* topPart();
    QWidget* alarmCard(int index);
    QWidget* bottomPart();
    void edited();

    QList<AlarmItem> m_items;
    QVariantMap m_info;
    QString m_voiceId;
    std::optional<QString> m_error;
    bool m_previewing = false;
    QString m_phrase;
    bool m_loaded = false;

    SubPage* m_page;
    QWidget* m_topHolder;
    QWidget* m_top = nullptr;
    QWidget* m_voiceCard;
    QWidget* m_bottomHolder;
    QWidget* m_bottom = nullptr;
};

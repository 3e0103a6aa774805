#pragma once
// The day's main task on the Today page: one task of today's plan that the user picked, shown as a large
// row to tick, edit, replace or remove, or an offer to pick one. The choice lives on this device only,
// under "morning_task", and counts only on the day it was made.
#include "features/today/morning_tasks.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class BriefTaskRow;
class PreferenceStore;
class QTimer;
class QVBoxLayout;

class MorningTaskStep : public QWidget {
    Q_OBJECT
public:
    struct Args {
        // The day brief of the home data.
        QJsonObject brief;
        // When the home data was fetched, or the time of its offline copy.
        std::optional<QDateTime> dataAt;
        // The home data came from the offline cache.
        bool cached = false;
        bool activeTab = true;
        // The "/api/lists" reply the home screen holds for its tiles.
        std::optional<QJsonObject> lists;
        std::function<void()> onReload;
        // Told the item key of today's chosen task, or none.
        std::function<void(std::optional<QString>)> onChosen;
    };

    static const QString kKey;

    explicit MorningTaskStep(Args args, QWidget* parent = nullptr);
    ~MorningTaskStep() override;

    // New data from the home screen; the choice, the timer and the ticked mark stay.
    void setArgs(Args args);

    // Reads the stored choice; with `refresh` and a choice of today the home screen reloads too.
    QCoro::Task<void> _read(bool refresh = false);
    // Stores the choice (none: removed) for `day`, unless that day has ended.
    QCoro::Task<void> _save(QString day, std::optional<MorningChoice> choice);
    // Asks which of today's candidates is the main task and stores the pick.
    QCoro::Task<void> _choose();
    // The extra choices of the featured row: Replace and Remove choice.
    QWidget* _options();

    // Today's candidates; `complete` only for data fetched from the server.
    std::optional<MorningCandidates> _tasks(MorningRefs* refs = nullptr) const;
    // The stored choice when it was made today.
    std::optional<MorningChoice> chosen() const;

    bool loaded() const { return m_loaded; }
    bool saving() const { return m_saving; }
    int readGeneration() const { return m_readGeneration; }
    const std::optional<MorningChoice>& choice() const { return m_choice; }
    const std::optional<QString>& storedDay() const { return m_storedDay; }
    const std::optional<MorningTaskRef>& doneRef() const { return m_doneRef; }
    QTimer* midnightTimer() const { return m_midnight; }
    // The featured row while one is shown.
    BriefTaskRow* row() const;

    // The store of the device (tests swap it; null restores the app's own).
    static void setDefaultStore(std::shared_ptr<PreferenceStore> store);

Q_SIGNALS:
    void savingChanged(bool saving);

private:
    // Today's candidates as read from the brief the step was given, read again only when the brief,
    // the time of the data, the date or the zone changed.
    struct Candidates {
        QJsonObject brief;
        std::optional<QDateTime> dataAt;
        bool cached = false;
        QString today;
        int zoneChanges = 0;
        std::optional<MorningCandidates> set;
        MorningRefs refs;
        // Where each task sits in `set`.
        QHash<std::pair<QString, QString>, qsizetype> at;
    };
    const Candidates& candidates() const;

    void render();
    void armMidnight();
    QWidget* featuredRow(const MorningChoice& choice, const QString& text, const MorningTaskRef& ref, bool done);
    static std::shared_ptr<PreferenceStore> store();

    Args m_args;
    mutable std::optional<Candidates> m_candidates;
    std::optional<MorningChoice> m_choice;
    std::optional<QString> m_storedDay;
    std::optional<MorningTaskRef> m_doneRef;
    bool m_loaded = false;
    bool m_saving = false;
    int m_readGeneration = 0;
    bool m_active = true;
    QTimer* m_midnight;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    // Kept across rebuilds while it shows the same task, so a tick in flight ends in its notice.
    QPointer<BriefTaskRow> m_row;
    std::pair<QString, QString> m_rowKey;
    QList<QMetaObject::Connection> m_listeners;
};

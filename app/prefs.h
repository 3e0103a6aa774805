#pragma once
// The settings that follow the account, held on the server as one document; the local machinery they
// steer (spoken replies, wake phrase, focus nudges, alarm voice, lock-screen card, alarm list); the
// upload of alarm edits made on this device; the one-time move of values older versions kept here;
// and the one purely local choice, the dictation engine.
#include "base/shared_run.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class PreferenceStore;

class AppPrefs : public QObject {
    Q_OBJECT
public:
    static AppPrefs& instance();

    // The last settings document ("current", "stored", "registry", "sections" …), none before the
    // first load.
    const std::optional<QJsonObject>& state() const { return m_state; }
    // Publishes a document; listeners hear every publish, also of an equal one.
    void setState(QJsonObject document);
    // The document's "current" object; empty without a document or when it is not an object.
    QJsonObject current() const;

    // "giga" (on the device) or "google" (the system's); none until loaded or set.
    const std::optional<QString>& dictation() const { return m_dictation; }

    // Reads the document and brings the device in line with it. Concurrent calls share one run; a
    // call after it ended starts a new one. Never fails; a failure keeps the last document.
    QCoro::Task<void> load();
    // Saves one setting and applies what the server answered for it; request failures reach the caller.
    QCoro::Task<void> set(QString key, QJsonValue value);
    // Answers a change the assistant proposed; the answer's "result" as text, empty when it has none.
    QCoro::Task<QString> confirm(QString id, bool yes);
    // Brings local machinery in line with the keys given; values of another type are ignored. Never fails.
    QCoro::Task<void> apply(QJsonObject settings);
    // Uploads the host's alarm list after an edit on this device. Never fails: the "alarms_dirty" mark
    // stays and the next load tries again.
    QCoro::Task<void> saveAlarms();

    // Sets the engine at once, then stores it; a failing store reaches the caller.
    QCoro::Task<void> setMacDictation(QString engine);
    // Takes the stored engine when it is "giga" or "google"; the engine afterwards.
    QCoro::Task<std::optional<QString>> loadMacDictation();

    // The focus controller's "setNudge", handed the "focus_nudge" value and not awaited.
    void setFocusNudge(std::function<void(bool)> handler) { m_focusNudge = std::move(handler); }
    // Tests swap the key-value store; null restores the default one.
    void setStore(std::shared_ptr<PreferenceStore> store) { m_store = std::move(store); }
    void resetForTesting();

    // A host that keeps reporting a pending edit cannot hold the upload in a loop for ever.
    static constexpr int kMaxAlarmRounds = 5;
    static const QString kDictationKey;

Q_SIGNALS:
    void stateChanged();
    void dictationChanged();

private:
    AppPrefs() = default;
    std::shared_ptr<PreferenceStore> store();
    void setDictation(std::optional<QString> engine);

    QCoro::Task<void> runLoad();
    QCoro::Task<void> migrate(QJsonObject document);
    QCoro::Task<void> takeWakeWordOff();
    QCoro::Task<std::optional<QJsonObject>> uploadAlarms();
    QCoro::Task<std::optional<QJsonObject>> runAlarmUpload();

    std::optional<QJsonObject> m_state;
    std::optional<QString> m_dictation;
    SharedRun<void> m_load;
    SharedRun<std::optional<QJsonObject>> m_upload;
    std::function<void(bool)> m_focusNudge;
    std::shared_ptr<PreferenceStore> m_store;
};

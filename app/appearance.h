#pragma once
// The appearance settings kept on this device: the theme mode and the longer undo notices.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

enum class ThemeMode { system, light, dark };

// The device's asynchronous key-value store of preferences.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    // The stored value, or an invalid QVariant when there is none.
    virtual QCoro::Task<QVariant> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QVariant value) = 0;
};

// The store behind QSettings (the app's own file unless another is given).
class SettingsPreferenceStore : public PreferenceStore {
public:
    explicit SettingsPreferenceStore(QString file = {});
    QCoro::Task<QVariant> read(QString key) override;
    QCoro::Task<void> write(QString key, QVariant value) override;

private:
    QString m_file;
};

class AppAppearance : public QObject {
    Q_OBJECT
public:
    static AppAppearance& instance();

    ThemeMode mode() const { return m_mode; }
    bool longNotices() const { return m_longNotices; }
    // How long the undo notice after a day-plan edit stays: 10 s with long notices, else 3 s.
    std::chrono::milliseconds undoDuration() const;

    // Reads both settings; a failing store is ignored and the current values stay.
    QCoro::Task<void> load();
    // Each takes effect at once, then is stored; a failing write fails the returned task.
    QCoro::Task<void> select(ThemeMode mode);
    QCoro::Task<void> setLongNotices(bool on);

    static QString modeName(ThemeMode mode);

    // Tests swap the store; null restores the default one.
    void setStore(std::shared_ptr<PreferenceStore> store);
    // Back to system and off (tests).
    void reset();

signals:
    void modeChanged(ThemeMode mode);
    void longNoticesChanged(bool on);

private:
    AppAppearance() = default;
    std::shared_ptr<PreferenceStore> store();
    void setMode(ThemeMode mode);
    void setLong(bool on);

    ThemeMode m_mode = ThemeMode::system;
    bool m_longNotices = false;
    std::shared_ptr<PreferenceStore> m_store;
};

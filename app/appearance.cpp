/*
 * Keeps the theme mode and the long-notices flag in memory and mirrors them to an asynchronous
 * preference store. A user's choice updates the member and emits its signal first, then awaits the
 * write; load() goes the other way, from store to members. Both directions pass through setMode()
 * and setLong(), which emit nothing when the value is unchanged. The default store is created on
 * first use if none was set.
 */
#include "appearance.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSettings>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcAppearance, "dorvo.appearance")

namespace {
const QString kThemeKey = QStringLiteral("appearance_theme");
const QString kLongNoticesKey = QStringLiteral("appearance_long_notices");

std::unique_ptr<QSettings> open(const QString& file)
{
    // Without a file, QSettings picks its location from the application's organization and name,
    // so those must be set before the first access.
    if (file.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}
} // namespace

SettingsPreferenceStore::SettingsPreferenceStore(QString file)
    : m_file(std::move(file))
{
}

QCoro::Task<QVariant> SettingsPreferenceStore::read(QString key)
{
    auto settings = open(m_file);
    if (settings->status() != QSettings::NoError)
        throw std::runtime_error("preferences unreadable");
    co_return settings->value(key);
}

QCoro::Task<void> SettingsPreferenceStore::write(QString key, QVariant value)
{
    auto settings = open(m_file);
    settings->setValue(key, value);
    // setValue() only changes the in-memory copy; sync() forces it to disk, so the status check
    // below can see a failed write.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        throw std::runtime_error("preferences not written");
    co_return;
}

AppAppearance& AppAppearance::instance()
{
    // Created on first call and never deleted, so it stays valid during static destruction at
    // exit.
    static auto* appearance = new AppAppearance;
    return *appearance;
}

std::chrono::milliseconds AppAppearance::undoDuration() const
{
    using namespace std::chrono_literals;
    return m_longNotices ? 10s : 3s;
}

QString AppAppearance::modeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

void AppAppearance::setStore(std::shared_ptr<PreferenceStore> store)
{
    m_store = std::move(store);
}

std::shared_ptr<PreferenceStore> AppAppearance::store()
{
    // Runs again after setStore(nullptr), which is how null brings back the default.
    if (!m_store)
        m_store = std::make_shared<SettingsPreferenceStore>();
    return m_store;
}

void AppAppearance::reset()
{
    setMode(ThemeMode::system);
    setLong(false);
}

void AppAppearance::setMode(ThemeMode mode)
{
    if (mode == m_mode)
        return;
    // Assigned before the signal, so a slot that calls mode() already gets the new value.
    m_mode = mode;
    emit modeChanged(mode);
}

void AppAppearance::setLong(bool on)
{
    if (on == m_longNotices)
        return;
    m_longNotices = on;
    emit longNoticesChanged(on);
}

QCoro::Task<void> AppAppearance::load()
{
    // Held for the whole run, even if the store is swapped meanwhile.
    const std::shared_ptr<PreferenceStore> keep = store();
    try {
        const QVariant theme = co_await keep->read(kThemeKey);
        // Both reads finish before either setting is applied, so a failure here leaves both
        // unchanged.
        const QVariant longNotices = co_await keep->read(kLongNoticesKey);
        setLong(longNotices.isValid() && longNotices.toBool());
        // Only an exact mode name counts; anything else is system.
        const QString name = theme.toString();
        ThemeMode mode = ThemeMode::system;
        // The comparison is case-sensitive: a stored "dark" gives dark, while "Dark" matches
        // nothing and leaves system.
        for (ThemeMode m : { ThemeMode::system, ThemeMode::light, ThemeMode::dark })
            if (theme.isValid() && name == modeName(m)) {
                mode = m;
                break;
            }
        setMode(mode);
    } catch (const std::exception& e) {
        qCWarning(lcAppearance) << "appearance not loaded:" << e.what();
    } catch (...) {
        qCWarning(lcAppearance) << "appearance not loaded";
    }
}

QCoro::Task<void> AppAppearance::select(ThemeMode mode)
{
    setMode(mode);
    const std::shared_ptr<PreferenceStore> keep = store();
    // If this throws, the new mode stays in effect for the session but may not be stored.
    co_await keep->write(kThemeKey, modeName(mode));
}

QCoro::Task<void> AppAppearance::setLongNotices(bool on)
{
    setLong(on);
    const std::shared_ptr<PreferenceStore> keep = store();
    co_await keep->write(kLongNoticesKey, on);
}

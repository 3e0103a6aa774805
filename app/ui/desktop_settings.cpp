/*
 * Gathers the desktop's look settings into one shared object and announces when they change.
 * Construction takes a first guess at brightness from the palette, then asks the portal
 * asynchronously, so callers see defaults until replies arrive. Replies and later change signals
 * both go through apply, which updates the members and emits `changed` when one differs. Users
 * should therefore read the getters and also listen to `changed`.
 */
#include "ui/desktop_settings.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kKdeGlobals = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

// The portal wraps values in one or two variants depending on its version.
QVariant unwrap(QVariant v)
{
    // Stops at the first value that is not a D-Bus variant, so a plain value passes through
    // untouched.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}
} // namespace

DesktopSettings& DesktopSettings::instance()
{
    // Created on first use and never deleted, so it is not torn down with the other statics at
    // exit. The first call should come after the application object exists, or the palette is not
    // consulted.
    static auto* settings = new DesktopSettings;
    return *settings;
}

DesktopSettings::DesktopSettings()
{
    if (qGuiApp) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        m_paletteDark = window.lightness() < 128;
    }
    // Tests never ask the user's desktop.
    if (qEnvironmentVariableIsSet("DORVO_TEST"))
        return;
    readPortal();
}

void DesktopSettings::readPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribes before reading, so that a change made while the reads are under way is not
    // missed. The slot is found by its text at run time: renaming it or changing its parameters
    // means changing this string too.
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    const std::pair<QString, QString> keys[] = {
        { kGnomeInterface, QStringLiteral("enable-animations") },
        { kGnomeInterface, QStringLiteral("text-scaling-factor") },
        { kKdeGlobals, QStringLiteral("AnimationDurationFactor") },
        { kAppearance, QStringLiteral("color-scheme") },
    };
    for (const auto& [ns, key] : keys) {
        QDBusMessage msg
            = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
        msg << ns << key;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 2000), this);
        // The names are captured by copy because the handler runs after `keys` has gone out of
        // scope.
        connect(
            watcher, &QDBusPendingCallWatcher::finished, this, [this, ns = ns, key = key](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                QDBusPendingReply<QVariant> reply = *w;
                if (reply.isError())
                    return; // no portal, or a desktop that doesn't know the key
                apply(ns, key, reply.value());
            });
    }
}

void DesktopSettings::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    apply(ns, key, value.variant());
}

void DesktopSettings::apply(const QString& ns, const QString& key, const QVariant& raw)
{
    const QVariant value = unwrap(raw);
    const bool oldReduce = m_reduceMotion;
    const int oldScheme = m_colorScheme;
    const qreal oldScale = m_textScale;
    // Both this key and the KDE factor write m_reduceMotion, so whichever is applied last decides.
    // Here the sense is inverted: animations off means reduce motion.
    if (ns == kGnomeInterface && key == QLatin1String("enable-animations"))
        m_reduceMotion = !value.toBool();
    else if (ns == kGnomeInterface && key == QLatin1String("text-scaling-factor"))
        m_textScale = qIsFinite(value.toDouble()) && value.toDouble() > 0 ? value.toDouble() : 1.0;
    else if (ns == kKdeGlobals && key == QLatin1String("AnimationDurationFactor"))
        m_reduceMotion = value.toDouble() <= 0.0;
    else if (ns == kAppearance && key == QLatin1String("color-scheme"))
        m_colorScheme = value.toInt();
    else
        return;
    // The change signal reports settings of every kind; unknown ones have returned above, and
    // repeated values end here without a signal.
    if (oldReduce != m_reduceMotion || oldScheme != m_colorScheme || !qFuzzyCompare(oldScale, m_textScale))
        emit changed();
}

std::optional<bool> DesktopSettings::prefersDark() const
{
    if (m_colorScheme == 1)
        return true;
    if (m_colorScheme == 2)
        return false;
    // The portal's explicit choice wins over the palette. A light palette yields nullopt rather
    // than false, since it may be a mere default.
    if (m_paletteDark)
        return true;
    return std::nullopt;
}

void DesktopSettings::setReduceMotionForTest(bool reduce)
{
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    emit changed();
}

void DesktopSettings::setPrefersDarkForTest(std::optional<bool> dark)
{
    // Cleared so that nullopt really reads as no preference instead of falling back to a dark
    // palette.
    m_paletteDark = false;
    m_colorScheme = !dark ? 0 : (*dark ? 1 : 2);
    emit changed();
}

void DesktopSettings::setTextScaleForTest(qreal scale)
{
    if (qFuzzyCompare(m_textScale, scale))
        return;
    m_textScale = scale;
    emit changed();
}

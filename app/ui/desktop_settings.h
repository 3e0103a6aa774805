#pragma once
// What the desktop says about the look: a preferred colour scheme, whether to reduce motion and how much
// to enlarge text. Read from the XDG desktop portal's settings (GNOME's "enable-animations" and
// "text-scaling-factor", KDE's animation factor, the freedesktop colour scheme) without blocking, and
// kept current through its change signal.
#include <QtCore/QObject>
#include <QtDBus/QDBusVariant>
#include <optional>

class DesktopSettings : public QObject {
    Q_OBJECT
public:
    static DesktopSettings& instance();

    // True when the desktop asked to reduce or disable animations.
    bool reduceMotion() const { return m_reduceMotion; }
    // The factor the desktop applies to text sizes; 1 when it says nothing.
    qreal textScale() const { return m_textScale; }
    // The desktop's preferred brightness: nullopt when it states none.
    std::optional<bool> prefersDark() const;

    // For tests: behave as if the desktop had said so.
    void setReduceMotionForTest(bool reduce);
    void setPrefersDarkForTest(std::optional<bool> dark);
    void setTextScaleForTest(qreal scale);

signals:
    void changed();

private:
    DesktopSettings();
    void readPortal();
    void apply(const QString& ns, const QString& key, const QVariant& value);
    Q_SLOT void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

    bool m_reduceMotion = false;
    qreal m_textScale = 1;
    // 0: no preference, 1: dark, 2: light (the portal's values).
    int m_colorScheme = 0;
    // The palette the platform gave before the app themed itself, for desktops without the portal.
    bool m_paletteDark = false;
};

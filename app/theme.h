#pragma once
// The theme built from one token set (palette, font, style sheet for the stock controls) and the
// category tables that give journal categories and life spheres their colour, icon and label.
#include "appearance.h"
#include "ui/icons.h"
#include "ui/tokens.h"

#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QPalette>

class QObject;

struct AppTheme {
    const AppTokens* tokens = &AppTokens::dark;
    QPalette palette;
    QFont font;
    QString styleSheet;
};

// The complete theme for one token set; the set must outlive the theme (both constants do).
AppTheme buildTheme(const AppTokens& tokens);

// Puts a theme in force for the whole application: style, palette, font, style sheet and the token
// record that `tokens` reads back.
void applyTheme(const AppTheme& theme);
// The same, with every shown window fading from its old look over `kThemeBlend` (none with
// reduced motion).
void blendToTheme(const AppTheme& theme);
inline constexpr std::chrono::milliseconds kThemeBlend { 200 };

// The token set of a theme mode: light or dark, or for system what the desktop prefers (light when it
// states nothing).
const AppTokens& tokensForMode(ThemeMode mode);

// Applies the theme of the current appearance now and again whenever the mode or the desktop's
// preference changes, for as long as `context` lives.
void followAppearance(QObject* context);

struct Cat {
    QStringView key;
    Hue hue;
    MaterialIcon icon;

    // The journal category of a key; any other key gives "other".
    static const Cat& of(QStringView key);
    // The life sphere of a key; any other key gives the category "other".
    static const Cat& sphere(QStringView key);

    // The label in the persona's language.
    QString name() const;
    // The category colour in the token set of the view.
    QColor color(const QWidget* context) const;
};

#pragma once
// The dialogs and sheets the settings page opens: the text editor, the time picker and the theme
// sheet. Each completes with the choice, or none when dismissed.
#include "appearance.h"

#include <QtCore/QString>
#include <QtCore/QTime>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// A dialog titled `title` with one text field pre-filled with `value` and limited to `maxLength`
// characters; Save gives the field's text unchanged, Enter in the field nothing.
QCoro::Task<std::optional<QString>> editSettingText(QWidget* context, QString title, QString value, int maxLength);

// A 24-hour time picker with `title` as its help text.
QCoro::Task<std::optional<QTime>> pickSettingTime(QWidget* context, QString title, QTime initial);

// The theme modes in the order system, light, dark; the current one is marked.
QCoro::Task<std::optional<ThemeMode>> pickAppearanceMode(QWidget* context, ThemeMode current);

// The name of a theme mode in the persona's language.
QString appearanceName(ThemeMode mode);

#pragma once
// How the settings page names what the server's registry holds: row titles and second lines, option
// labels and section captions, in the persona's language.
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>
#include <utility>

struct SettingTexts {
    QString title;
    std::optional<QString> detail;
};

// The title and second line of one registry entry; keys the app has no texts for use the server's.
SettingTexts settingTexts(const QJsonObject& entry);

// The label of one option of a choice entry.
QString settingOptionLabel(const QString& key, const QJsonObject& option);

// The caption of a section of the settings document.
QString settingSectionTitle(const QJsonObject& section);

// The picker's starting time for a stored "H:MM"/"HH:MM" value: 22:00 for anything else; out-of-range
// numbers are clamped, as a time picker cannot show them.
std::pair<int, int> settingTimeStart(const QString& value);

// A picked time as stored: "HH:MM".
QString settingTimeText(int hour, int minute);

// The display name of the on-device dictation model of an id.
QString dictationModelName(const QString& modelId);

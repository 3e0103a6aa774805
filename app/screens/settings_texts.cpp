/*
 * Chooses the words for what the server sends as JSON: a key or id the app knows gives the app's
 * own localized text, and an unknown one falls back to the text carried in the JSON itself, so a
 * row, option or section added on the server still gets a caption. No state is kept, and the
 * language comes from t() on each call. The time helpers turn a stored value into picker numbers
 * and a picked time back into the stored form.
 */
#include "screens/settings_texts.h"

#include "base/json.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "wake_ctl.h"

#include <QtCore/QJsonValue>
#include <QtCore/QRegularExpression>

#include <algorithm>

// The comparisons run from the top and the first match returns. For a known key the server's title
// and hint are ignored, so changing them there has no effect on that row. An unset detail means
// the row has no second line.
SettingTexts settingTexts(const QJsonObject& entry)
{
    const auto texts = t();
    const Persona& persona = Persona::instance();
    const QString key = str(entry.value(QLatin1String("key")));
    const QString nom = QStringLiteral("nom");

    if (key == u"model")
        return { texts->settingsChatModel(), texts->settingsModelNote() };
    if (key == u"service_model")
        return { texts->settingsServiceModel(), texts->settingsServiceModelNote() };
    if (key == u"update_mode")
        return { texts->settingsUpdateMode(), texts->settingsUpdateModeNote() };
    if (key == u"week_plan")
        return { texts->settingsWeekPlan(), texts->settingsWeekPlanNote() };
    if (key == u"effort")
        return { texts->settingsEffort(), std::nullopt };
    if (key == u"dictation")
        return { texts->settingsDictation(), std::nullopt };
    if (key == u"voice")
        return { texts->settingsVoice(), texts->settingsVoiceNote() };
    // This note takes the persona's name in the form requested by gen, while the other notes that
    // call nameIn() use nom.
    if (key == u"alarms")
        return { texts->settingsAlarms(), texts->nativeChannelAlarmDesc(persona.nameIn(QStringLiteral("gen"))) };
    if (key == u"alarm_photo")
        return { texts->settingsAlarmPhoto(), texts->settingsAlarmPhotoNote(persona.nameIn(nom)) };
    if (key == u"health_remind")
        return { texts->settingsHealthRemind(), texts->settingsHealthRemindNote() };
    if (key == u"evening_time")
        return { texts->settingsEvening(), texts->settingsEveningNote() };
    if (key == u"evening_push")
        return { texts->settingsEveningPush(), texts->settingsEveningPushNote() };
    if (key == u"chat_voice")
        return { texts->settingsReadAloud(), texts->settingsReadAloudNote(persona.nameIn(nom)) };
    if (key == u"lock_screen")
        return { texts->settingsLockCard(), texts->settingsLockCardNote() };
    if (key == u"exp_focus")
        return { texts->settingsFocus(), texts->settingsFocusNote() };
    if (key == u"focus_nudge")
        return { texts->settingsFocusNudge(), texts->settingsFocusNudgeNote() };
    if (key == u"auto_update")
        return { texts->settingsAutoUpdate(), texts->settingsAutoUpdateNote() };
    if (key == u"wake_word")
        return { texts->settingsWakeTitle(), texts->settingsWakeNote(WakeModel::sizeMb()) };
    if (key == u"content_watcher")
        return { texts->settingsSites(), std::nullopt };
    if (key == u"exp_progress")
        return { texts->settingsProgress(), texts->settingsProgressNote() };
    if (key == u"tg_digest")
        return { texts->settingsTgTitle(), texts->settingsTgNote(persona.ug()) };
    if (key == u"tg_groups")
        return { texts->settingsTgGroups(), std::nullopt };
    if (key == u"persona")
        return { texts->personaTitle(), std::nullopt };

    // A missing hint and an explicit null are treated alike: both leave the detail unset rather
    // than set to an empty string.
    const QJsonValue hint = entry.value(QLatin1String("hint"));
    std::optional<QString> detail;
    if (!hint.isUndefined() && !hint.isNull())
        detail = str(hint);
    return { str(entry.value(QLatin1String("title"))), detail };
}

QString settingOptionLabel(const QString& key, const QJsonObject& option)
{
    const auto texts = t();
    const QString id = str(option.value(QLatin1String("id")));
    // Tested before the key, so an option with this id gets the same label in whichever entry it
    // appears.
    if (id == u"same")
        return texts->settingsServiceSame();
    // An id not listed for its key leaves the block and ends at the server's label below.
    if (key == u"update_mode") {
        if (id == u"economy")
            return texts->settingsUpdateEconomy();
        if (id == u"normal")
            return texts->settingsUpdateNormal();
        if (id == u"thorough")
            return texts->settingsUpdateThorough();
    }
    if (key == u"week_plan") {
        if (id == u"off")
            return texts->settingsWeekPlanOff();
        if (id == u"suggest")
            return texts->settingsWeekPlanSuggest();
        if (id == u"auto")
            return texts->settingsWeekPlanAuto();
    }
    return str(option.value(QLatin1String("label")));
}

QString settingSectionTitle(const QJsonObject& section)
{
    const auto texts = t();
    const QString id = str(section.value(QLatin1String("id")));
    if (id == u"basic")
        return texts->settingsSectionMain();
    if (id == u"models")
        return texts->settingsSectionModels();
    if (id == u"personality")
        return texts->settingsSectionPersona();
    if (id == u"features")
        return texts->settingsSectionFeatures();
    if (id == u"experimental")
        return texts->settingsSectionExperimental();
    // This caption reuses the title of the mechanics page and puts it in capitals here.
    if (id == u"mechanics")
        return texts->mechanicsTitle().toUpper();
    return str(section.value(QLatin1String("title")));
}

// For example, 7:05 gives 7 and 5; 25:75 matches the pattern but is clamped to 23 and 59; 7:5
// fails on its single minute digit and gives 22 and 0. At most two digits are captured, so toInt()
// cannot overflow.
std::pair<int, int> settingTimeStart(const QString& value)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(value);
    if (!match.hasMatch())
        return { 22, 0 };
    return { std::min(match.captured(1).toInt(), 23), std::min(match.captured(2).toInt(), 59) };
}

// Both numbers are padded with zeros to two digits: 7 and 5 give 07:05, which settingTimeStart()
// reads back as the same pair. Neither number is range-checked here.
QString settingTimeText(int hour, int minute)
{
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

// An id other than the two tested, an empty one included, gets the last name, so another model
// needs its own branch.
QString dictationModelName(const QString& modelId)
{
    if (modelId == u"canary")
        return QStringLiteral("Canary");
    if (modelId == u"whisper")
        return QStringLiteral("Whisper");
    return QStringLiteral("GigaAM");
}

/*
 * Turns raw usage values into short texts for display. Labels and hints are chosen by comparing
 * codes, with a general text for unknown ones, while token counts and forecast shares go through
 * one number formatter that follows the persona's language. For the percentage and the forecast,
 * an absent or wrongly typed JSON value gives no result rather than a zero. Nothing here keeps
 * state, and the current moment is passed in by the caller.
 */
#include "usage_texts.h"

#include "date_format.h"
#include "format.h"
#include "l10n/l10n.h"

#include <QtCore/QJsonObject>
#include <cmath>
#include <memory>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

namespace {
const QString kSeparator = QStringLiteral(" — ");
}

// Takes what follows the last hyphen and capitalises its first letter: "one-two" gives "Two". An
// id ending in a hyphen has nothing there and comes back unchanged.
QString modelName(const QString& id)
{
    const QString last = id.section(QLatin1Char('-'), -1);
    if (last.isEmpty())
        return id;
    return last.left(1).toUpper() + last.mid(1);
}

QString limitsHintText(const QJsonObject& hint)
{
    const auto texts = t();
    const QString model = modelName(str(hint.value(QLatin1String("model"))));
    // A code that is absent or not a string equals none of the three and falls through to the last
    // text.
    const QJsonValue code = hint.value(QLatin1String("code"));
    if (code == QJsonValue(QStringLiteral("five_hours_low")))
        return texts->limitsHintFive(model);
    if (code == QJsonValue(QStringLiteral("week_low_service")))
        return texts->limitsHintWeekService(model);
    if (code == QJsonValue(QStringLiteral("week_low")))
        return texts->limitsHintWeek(model);
    return texts->limitsHintReached();
}

std::optional<int> percentLeft(const QJsonValue& used)
{
    if (!used.isDouble() || !std::isfinite(used.toDouble()))
        return std::nullopt;
    // 37.5 used leaves 62.5, which rounds to 63; 120 used would leave -20 and is clamped to 0.
    return int(std::lround(std::clamp(100.0 - used.toDouble(), 0.0, 100.0)));
}

std::pair<QString, QString> splitLabel(const QString& label)
{
    const qsizetype at = label.indexOf(kSeparator);
    if (at < 0)
        return { label, QString() };
    // Only the first separator cuts, so "A — B — C" gives "A" and "B — C".
    return { label.left(at), label.mid(at + kSeparator.size()) };
}

namespace {

// The result points to a string literal, so it outlives the local language string. A language
// outside the list is formatted as Russian.
const char* icuLanguage()
{
    const QString lang = textLanguage();
    for (const char* known : { "de", "en", "es", "ru", "uk" })
        if (lang == QLatin1StringView(known))
            return known;
    return "ru";
}

} // namespace

// Night jobs other than "night" itself, such as "growth", get the service label here, although
// usageGroup counts them under "night".
QString usageKindLabel(const QString& kind)
{
    const auto texts = t();
    if (kind == u"chat")
        return texts->usageChat();
    if (kind == u"checkin")
        return texts->usageCheckin();
    if (kind == u"night")
        return texts->usageNight();
    if (kind == u"sync")
        return texts->usageSync();
    if (kind == u"telegram")
        return QStringLiteral("Telegram");
    if (kind == u"life")
        return texts->usageLife();
    return texts->usageService();
}

QString usageGroup(const QString& kind)
{
    if (kind.startsWith(u"mech_") || kind == u"growth" || kind == u"memory" || kind == u"night")
        return QStringLiteral("night");
    for (const char* own : { "chat", "sync", "checkin", "telegram", "life" })
        if (kind == QLatin1StringView(own))
            return kind;
    return QStringLiteral("service");
}

QString usageThousands(double tokens)
{
    const double thousands = tokens / 1000;
    // Decided on the rounded value, so 9.96 thousand reads "10", not "10.0".
    const bool small = std::round(thousands * 10) / 10 < 10;
    // 9940 tokens are 9.94 thousand, 9.9 once rounded, so they keep their decimal.
    return usageNumber(thousands, small ? 1 : 0);
}

QString usageResetText(double seconds, const QDateTime& now)
{
    // A moment no clock reaches has no text (and would overflow the conversion).
    const double ms = std::round(seconds * 1000);
    // Written as a negated "<=" so that NaN, which fails the comparison, ends here too.
    if (!(std::abs(ms) <= kMaxJsonMagnitude))
        return QStringLiteral("—");
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(ms));
    // Whole hours, cut toward zero.
    const qint64 hours = (at.toMSecsSinceEpoch() - now.toMSecsSinceEpoch()) / 3600000;
    const QDateTime local = at.toLocalTime();
    // 19 h 59 min ahead counts as 19 and shows the time alone; exactly 20 h adds the weekday. A
    // past moment gives zero or less, hence the time alone.
    return formatDateTime(local, hours < 20 ? QStringLiteral("HH:mm") : QStringLiteral("EEE HH:mm"));
}

std::optional<QString> usageForecast(const QJsonValue& window, const QDateTime& now)
{
    if (!window.isObject())
        return std::nullopt;
    const QJsonObject w = window.toObject();
    if (!w.value(u"used").isDouble())
        return std::nullopt;
    // The moment of running out wins when both forecasts are present. An absent key and a null
    // both fail isDouble.
    if (w.value(u"runs_out_at").isDouble())
        return t()->usageRunsOut(usageResetText(w.value(u"runs_out_at").toDouble(), now));
    if (w.value(u"at_reset").isDouble())
        return t()->usageEnough(usageNumber(w.value(u"at_reset").toDouble(), 0));
    return std::nullopt;
}

QString usageNumber(double value, int decimals)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale(icuLanguage()), status));
    if (U_FAILURE(status) || !format)
        return QString::number(value, 'f', decimals);
    format->setMinimumFractionDigits(decimals);
    format->setMaximumFractionDigits(decimals);
    // ICU rounds halves to even by default, which would print 2.5 without decimals as 2 instead of
    // 3.
    if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get()))
        decimal->setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
    icu::UnicodeString out;
    format->format(value, out);
    // The ICU buffer is UTF-16 and need not be terminated, so its length goes along.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

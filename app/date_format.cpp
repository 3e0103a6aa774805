#include "date_format.h"

#include "base/json.h"
#include "l10n/l10n.h"

#include <QtCore/QHash>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace {

constexpr qint64 kMsPerDay = 24 * 60 * 60 * 1000;
constexpr qint64 kUnixEpochJulianDay = 2440588;

// The language ICU is asked for: one of the five, anything else counts as Russian.
QString language()
{
    const QString lang = textLanguage();
    for (const char* known : { "de", "en", "es", "ru", "uk" })
        if (lang == QLatin1StringView(known))
            return lang;
    return QStringLiteral("ru");
}

// One formatter per language and pattern and thread; they format in GMT so the wall-clock fields
// come out unchanged.
icu::SimpleDateFormat* formatter(const QString& pattern)
{
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> cache;
    const QString lang = language();
    const QString key = lang + QLatin1Char('|') + pattern;
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return found->get();
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_shared<icu::SimpleDateFormat>(
        icu::UnicodeString(reinterpret_cast<const char16_t*>(pattern.utf16()), int32_t(pattern.size())),
        icu::Locale(lang.toLatin1().constData()), status);
    if (U_FAILURE(status))
        made.reset();
    else
        made->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    cache.insert(key, made);
    return made.get();
}

QString format(const QString& pattern, const QDate& date, const QTime& time)
{
    if (!date.isValid())
        return {};
    icu::SimpleDateFormat* icuFormat = formatter(pattern);
    if (!icuFormat)
        return {};
    // In doubles: a day count from the server can be far past what milliseconds in 64 bits hold, and
    // such a date has no text.
    const double ms
        = double(date.toJulianDay() - kUnixEpochJulianDay) * double(kMsPerDay) + time.msecsSinceStartOfDay();
    if (!(std::abs(ms) <= kMaxJsonMagnitude))
        return {};
    icu::UnicodeString out;
    icuFormat->format(ms, out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

} // namespace

void warmDateFormatting()
{
    // ICU keeps what it loads for a locale (names of days and months, patterns) for every thread.
    for (const char* lang : { "ru", "en", "uk", "de", "es" }) {
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat warm(icu::UnicodeString(u"EEEE, d MMMM"), icu::Locale(lang), status);
        icu::UnicodeString out;
        if (U_SUCCESS(status))
            warm.format(0.0, out);
    }
}

QString formatDate(const QDate& date, const QString& pattern)
{
    return format(pattern, date, QTime(0, 0));
}

QString formatDateTime(const QDateTime& at, const QString& pattern)
{
    if (!at.isValid())
        return {};
    const QTime time = at.time();
    return format(pattern, at.date(), QTime(time.hour(), time.minute(), time.second()));
}

QString cap(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QString(text.front()).toUpper() + text.sliced(1);
}

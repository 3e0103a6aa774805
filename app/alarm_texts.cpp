/*
 * Chooses what the alarm says by falling through sources that are ever closer to the device. fetch
 * keeps the latest reply in a file, cached reads it back, and offline loads the bundled lines.
 * phrase and nudge take those results as arguments, so the caller decides which reply they work
 * on. Each candidate line passes through Line::from, and one that does not fit gives way to the
 * next source, with localised text at the end of the chain.
 */
#include "alarm_texts.h"

#include "alarm_ctl.h"
#include "api.h"
#include "base/app_paths.h"
#include "base/state_file.h"
#include "l10n/l10n.h"
#include "l10n/l10n_frame.h"
#include "persona.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <cmath>
#include <stdexcept>

namespace {

// While this is empty, offline() reads the asset built into the program.
QString g_offlineAsset;

// 7 passes, 7.5 and 1e16 do not. The limit lies just under 2^53, up to which a double holds every
// whole number exactly.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (std::trunc(number) != number || std::abs(number) > 9e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// The entry for a language of a map of lines; a map that is not an object counts as absent.
std::optional<Line> entry(const QJsonObject& owner, const char* key, const QString& lang)
{
    const QJsonValue lines = owner.value(QLatin1String(key));
    if (!lines.isObject())
        return std::nullopt;
    // A language missing from the map gives an undefined value, which Line::from turns into none.
    return Line::from(lines.toObject().value(lang));
}

QString userName()
{
    return Persona::instance().userNames().value(u"nom");
}

std::unique_ptr<AppLocalizations> textsFor(const QString& lang)
{
    // The lookup throws for a language it has no texts for; the texts from t() then stand in, so
    // an unknown language does not cost the alarm its last resort.
    try {
        return lookupAppLocalizations(lang);
    } catch (const std::invalid_argument&) {
        return t();
    }
}

} // namespace

std::optional<Line> Line::from(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue text = object.value(QLatin1String("text"));
    if (!text.isString())
        return std::nullopt;
    Line line { text.toString(), std::nullopt };
    const QJsonValue phonemes = object.value(QLatin1String("phonemes"));
    // A missing "phonemes", or one that is not a list, leaves a line with text alone. A bad
    // element inside the list rejects the whole line: [[12,7]] is kept, [[12,7.5]] gives none, so
    // a voice does not receive part of a sequence.
    if (phonemes.isArray()) {
        QList<QList<qint64>> sequences;
        for (const QJsonValue& sequence : phonemes.toArray()) {
            if (!sequence.isArray())
                return std::nullopt;
            QList<qint64> ids;
            for (const QJsonValue& id : sequence.toArray()) {
                const std::optional<qint64> number = wholeNumber(id);
                if (!number)
                    return std::nullopt;
                ids.append(*number);
            }
            sequences.append(ids);
        }
        line.phonemes = sequences;
    }
    return line;
}

QString AlarmTexts::today()
{
    // The ISO form is yyyy-MM-ddTHH:mm:ss, so its first ten characters are the date. A clock set
    // through AlarmCtl::setClock moves this day too.
    return AlarmCtl::now().toString(Qt::ISODate).left(10);
}

QString AlarmTexts::_cacheFile()
{
    return QDir(appSupportDir()).filePath(QStringLiteral("alarm_cache.json"));
}

QCoro::Task<QJsonObject> AlarmTexts::fetch(std::optional<std::chrono::milliseconds> timeout)
{
    Api::GetOptions options;
    options.timeout = timeout.value_or(kFetchTimeout);
    const QString path = QStringLiteral("/api/alarm");
    // A failure throws from here, before the file is opened, so the reply kept earlier survives.
    const QJsonObject reply = co_await Api::instance().get(path, std::move(options));
    // Written in place: a torn file only costs the next offline morning its newest phrase.
    QFile file(_cacheFile());
    // The reply is returned even when the file cannot be opened; only the copy for later is
    // missing.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        file.close();
        makePrivateFile(file.fileName());
    }
    co_return reply;
}

std::optional<QJsonObject> AlarmTexts::cached()
{
    const std::optional<QByteArray> bytes = readStateFile(_cacheFile());
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

void AlarmTexts::setOfflineAssetForTesting(const QString& path)
{
    g_offlineAsset = path;
}

QJsonObject AlarmTexts::offline()
{
    QFile file(g_offlineAsset.isEmpty() ? QStringLiteral(":/assets/alarm_offline.json") : g_offlineAsset);
    // Throws where cached() would return none: a missing cache file is ordinary on a first run, a
    // missing asset is not.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the offline alarm texts are missing");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("the offline alarm texts are not a JSON object");
    return document.object();
}

Line AlarmTexts::phrase(const std::optional<QJsonObject>& reply, const QJsonObject& offline, const QString& lang)
{
    // The phrase belongs to its day. A reply kept from yesterday, or one without "date", fails
    // this comparison and can still supply its undated fallback line below.
    if (reply && reply->value(QLatin1String("date")) == QJsonValue(today())) {
        if (std::optional<Line> line = entry(*reply, "phrase", lang))
            return *line;
    }
    std::optional<Line> line = reply ? entry(*reply, "fallback", lang) : std::nullopt;
    if (!line)
        line = entry(offline, "fallback", lang);
    if (line)
        return *line;
    // Text built on the device comes without phonemes, so they stay unset.
    return { textsFor(lang)->alarmOfflineFallback(userName()), std::nullopt };
}

Line AlarmTexts::nudge(const std::optional<QJsonObject>& reply, const QJsonObject& offline, const QString& lang)
{
    // The same chain as in phrase(), without the dated step.
    std::optional<Line> line = reply ? entry(*reply, "nudge", lang) : std::nullopt;
    if (!line)
        line = entry(offline, "nudge", lang);
    if (line)
        return *line;
    return { textsFor(lang)->alarmOfflineNudge(userName()), std::nullopt };
}

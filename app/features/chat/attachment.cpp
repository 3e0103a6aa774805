/*
 * Turns attachment records to and from JSON and finds where their copies lie on disk. The file
 * name is the id, kept in one private folder under the support folder. A path is built from an id
 * only after it passes the plain-name check, so a record read from JSON cannot point outside that
 * folder.
 */
#include "features/chat/attachment.h"

#include "app_paths.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QLocale>
#include <QtCore/QMutex>

namespace {

// Ids and names may arrive as something other than strings: the number 12 becomes "12" and an
// object its compact JSON. Null and undefined become an empty string.
QString textOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

QString makeAttachmentsDir()
{
    // Made once per support folder; tests move the support folder between cases.
    static QMutex mutex;
    static QString madeFor;
    static std::optional<QString> made;
    const QString support = appSupportDir();
    QMutexLocker lock(&mutex);
    // A failed try is remembered too, as an empty string, so the folder is not tried again until
    // the support folder changes.
    if (!made || madeFor != support) {
        madeFor = support;
        const QString dir = support.isEmpty() ? QString() : support + QStringLiteral("/attachments");
        made = makePrivateDir(dir) ? dir : QString();
    }
    return *made;
}

} // namespace

Attachment Attachment::fromJson(const QJsonObject& json)
{
    // A missing id becomes empty, which file() later turns down. Only a real JSON true counts as
    // uploaded, not 1 or "true".
    const QJsonValue id = json.value(QLatin1String("id"));
    const QJsonValue name = json.value(QLatin1String("name"));
    const QJsonValue kind = json.value(QLatin1String("kind"));
    return Attachment {
        textOf(id),
        textOf(name.isUndefined() || name.isNull() ? id : name),
        kind.isUndefined() || kind.isNull() ? QStringLiteral("file") : textOf(kind),
        json.value(QLatin1String("uploaded")) == QJsonValue(true),
    };
}

QJsonObject Attachment::toJson() const
{
    return {
        { QStringLiteral("id"), id },
        { QStringLiteral("name"), name },
        { QStringLiteral("kind"), kind },
        { QStringLiteral("uploaded"), uploaded },
    };
}

QString Attachment::uploadId() const
{
    // Cuts at the first dot: "ab12.jpg" gives "ab12", and an id without a dot is returned whole.
    const qsizetype dot = id.indexOf(QLatin1Char('.'));
    return dot < 0 ? id : id.left(dot);
}

QCoro::Task<std::optional<QString>> Attachment::file() const
{
    // Checked before the first wait: the record may be gone by the time the folder is made.
    if (!isPlainFileName(id))
        co_return std::nullopt;
    const QString name = id;
    const QString dir = co_await attachmentsDir();
    if (dir.isEmpty())
        co_return std::nullopt;
    // Whether the file exists is not checked here.
    co_return dir + QLatin1Char('/') + name;
}

QCoro::Task<QString> attachmentsDir()
{
    co_return makeAttachmentsDir();
}

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

/*
 * Keeps chat attachments as owner-only copies in a folder under the support folder, and turns
 * their records to and from JSON. Both keep functions check the extension and the content first,
 * then wait for the folder, build a record with a random id and hand the writing to a worker
 * thread. The record is returned only once the worker reports no error. Later the id alone leads
 * back to the stored copy, after a check that it is a plain file name.
 */
#include "base/attachment.h"

#include "base/app_paths.h"
#include "base/json.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QLocale>
#include <QtCore/QMutex>
#include <QtCore/QRandomGenerator>

#include <qcoro/qcorofuture.h>

namespace {

QString makeAttachmentsDir()
{
    // Made once per support folder; tests move the support folder between cases.
    static QMutex mutex;
    static QString madeFor;
    static std::optional<QString> made;
    // Asked for before the mutex is taken, so this lock and the one inside appSupportDir() are not
    // held together.
    const QString support = appSupportDir();
    QMutexLocker lock(&mutex);
    // A failure is remembered as an empty text, so it is not tried again until the support folder
    // changes.
    if (!made || madeFor != support) {
        madeFor = support;
        const QString dir = support.isEmpty() ? QString() : support + QStringLiteral("/attachments");
        made = makePrivateDir(dir) ? dir : QString();
    }
    return *made;
}

const QStringList kAllowed { QStringLiteral("pdf"), QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("csv"),
    QStringLiteral("json"), QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx"),
    QStringLiteral("odt"), QStringLiteral("ods"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
    QStringLiteral("webp"), QStringLiteral("gif") };
const QStringList kImages { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
    QStringLiteral("webp"), QStringLiteral("gif") };

QString afterLastDot(const QString& text)
{
    // "Photo.JPG" gives "jpg"; no dot, or a dot at the end, gives an empty text. In a path such as
    // "/a.b/file" the last dot belongs to the folder, and the resulting "b/file" matches no
    // allowed extension.
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : text.mid(dot + 1).toLower();
}

Attachment recordFor(const QString& ext, const QString& name)
{
    // Only the stored name is unified: "jpeg" is saved as ".jpg", while the name the user sees
    // stays as given.
    const QString stored = ext == QLatin1String("jpeg") ? QStringLiteral("jpg") : ext;
    return Attachment { _hex() + QLatin1Char('.') + stored, name,
        kImages.contains(ext) ? QStringLiteral("image") : QStringLiteral("file"), false };
}

// On a worker thread: nothing here may throw across it. An empty text means done.
QString copyInto(const QString& source, const QString& target)
{
    QFile file(source);
    // QFile::copy does not overwrite, so an existing target makes this fail instead of replacing
    // another attachment.
    if (!file.copy(target))
        return file.errorString();
    makePrivateFile(target);
    return {};
}

QString writeInto(const QByteArray& bytes, const QString& target)
{
    QFile file(target);
    // NewOnly makes the open fail when the target exists, so a stored copy is not overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return file.errorString();
    // Narrowed while the file is still empty, before the content goes in.
    makePrivateFile(target);
    // QFile buffers its writes, so a full disk may show only at the flush. The error text is taken
    // before remove(), which can change it, and the partial file does not stay behind as an
    // attachment.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.remove();
        return error;
    }
    return {};
}

} // namespace

QString _hex()
{
    // 16 bytes become 32 hex digits; generate fills each of them, so the array needs no initial
    // value.
    QByteArray raw(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toHex());
}

// The parameters are taken by value so that they live in the coroutine's frame and stay valid
// across the waits.
QCoro::Task<std::optional<Attachment>> keepAttachment(QString path, QString name)
{
    // The name "report" with the path "/x/scan.pdf" gives "pdf".
    QString ext = afterLastDot(name);
    if (ext.isEmpty())
        ext = afterLastDot(path);
    if (!kAllowed.contains(ext))
        co_return std::nullopt;
    const QFileInfo info(path);
    // A missing source throws, while a refused extension or an empty file gives none; callers have
    // to handle both.
    if (!info.exists() || !info.isFile())
        throw AttachmentError(QStringLiteral("No such file: ") + path);
    if (info.size() == 0)
        co_return std::nullopt;
    const QString dir = co_await attachmentsDir();
    if (dir.isEmpty())
        throw AttachmentError(QStringLiteral("The attachments folder cannot be made"));
    const Attachment record = recordFor(ext, name);
    const QString error = co_await QtConcurrent::run(copyInto, path, dir + QLatin1Char('/') + record.id);
    if (!error.isEmpty())
        throw AttachmentError(error);
    co_return record;
}

QCoro::Task<std::optional<Attachment>> keepAttachmentBytes(QByteArray bytes, QString name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = (dot < 0 ? name : name.mid(dot + 1)).toLower();
    if (!kAllowed.contains(ext) || bytes.isEmpty())
        co_return std::nullopt;
    const QString dir = co_await attachmentsDir();
    if (dir.isEmpty())
        throw AttachmentError(QStringLiteral("The attachments folder cannot be made"));
    const Attachment record = recordFor(ext, name);
    const QString error = co_await QtConcurrent::run(writeInto, bytes, dir + QLatin1Char('/') + record.id);
    if (!error.isEmpty())
        throw AttachmentError(error);
    co_return record;
}

Attachment Attachment::fromJson(const QJsonObject& json)
{
    const QJsonValue id = json.value(QLatin1String("id"));
    const QJsonValue name = json.value(QLatin1String("name"));
    const QJsonValue kind = json.value(QLatin1String("kind"));
    // The values follow the field order of the struct. The first three are all texts, so
    // reordering the fields would mix them up without a compile error.
    return Attachment {
        str(id),
        str(name.isUndefined() || name.isNull() ? id : name),
        kind.isUndefined() || kind.isNull() ? QStringLiteral("file") : str(kind),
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
    // "3f.tar.gz" gives "3f"; an id without a dot is used whole.
    const qsizetype dot = id.indexOf(QLatin1Char('.'));
    return dot < 0 ? id : id.left(dot);
}

QCoro::Task<std::optional<QString>> Attachment::file() const
{
    // Checked before the first wait: the record may be gone by the time the folder is made.
    if (!isPlainFileName(id))
        co_return std::nullopt;
    // Copied into the frame: after the wait only this copy is read, not the member.
    const QString name = id;
    const QString dir = co_await attachmentsDir();
    if (dir.isEmpty())
        co_return std::nullopt;
    co_return dir + QLatin1Char('/') + name;
}

QCoro::Task<QString> attachmentsDir()
{
    co_return makeAttachmentsDir();
}

bool isPlainFileName(const QString& name)
{
    // A backslash separates folders on Windows, and a NUL would end the path early in system
    // calls.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

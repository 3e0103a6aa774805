#pragma once
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

// One file attached to a chat message: the name of its stored copy in the attachments folder, the
// name the user sees, its kind ("image" or "file") and whether the server already holds its bytes.
struct Attachment {
    QString id;
    QString name;
    QString kind;
    bool uploaded = false;

    // Tolerant: "name" falls back to the id, "kind" to "file"; only a JSON true counts as uploaded.
    static Attachment fromJson(const QJsonObject& json);
    // Exactly "id", "name", "kind", "uploaded".
    QJsonObject toJson() const;

    // The name the server assembles the upload under: the id up to its first ".".
    QString uploadId() const;

    // The stored copy's path (the file need not exist). None when the id is not one plain file
    // name, since ids also come from the server and a file could name a path outside the folder,
    // or when the folder cannot be made.
    QCoro::Task<std::optional<QString>> file() const;

    bool operator==(const Attachment&) const = default;
};

// The "attachments" folder inside the application-support folder, made once (with its parents);
// an empty text when it cannot be made.
QCoro::Task<QString> attachmentsDir();

// True when `name` names a file inside its folder: not empty, not "." or "..", and without "/",
// "\\" or NUL.
bool isPlainFileName(const QString& name);

// A file that could not be kept: the source is missing or unreadable, or the copy failed. The text
// is the file system's complaint.
class AttachmentError : public std::runtime_error {
public:
    explicit AttachmentError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
};

// Copies the file at `path` into the attachments folder under a fresh id and gives its record;
// none for an extension that is not allowed or an empty file. `name` is what the user sees; its
// extension decides, else the path's. Fails with AttachmentError when the file cannot be read or copied.
QCoro::Task<std::optional<Attachment>> keepAttachment(QString path, QString name);
// Writes `bytes` into the attachments folder under a fresh id; none for an extension that is not
// allowed (a name without a dot is taken whole as the extension) or no bytes.
QCoro::Task<std::optional<Attachment>> keepAttachmentBytes(QByteArray bytes, QString name);
// 32 lower-case hex digits from the system's secure source.
QString _hex();

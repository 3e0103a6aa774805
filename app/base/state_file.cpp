/*
 * Reads small state files whole but bounded, and renames an oversized one out of the way. The size
 * is checked before opening and again on the bytes read, and both checks lead to the same
 * set-aside step.
 */
#include "base/state_file.h"

#include "base/clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>

Q_LOGGING_CATEGORY(lcStateFile, "dorvo.state")

QString setAsideDamaged(const QString& path)
{
    QString aside;
    // Counts up from the current millisecond until a name is free, so an earlier damaged copy is
    // kept.
    for (qint64 ms = appclock::nowMs();; ++ms) {
        aside = path + QStringLiteral(".bad-") + QString::number(ms);
        if (!QFileInfo::exists(aside))
            break;
    }
    if (!QFile::rename(path, aside)) {
        qCWarning(lcStateFile).noquote() << "cannot set the damaged" << path << "aside";
        return {};
    }
    qCWarning(lcStateFile).noquote() << "damaged" << path << "set aside as" << aside;
    return aside;
}

bool stateFileFits(const QString& path, qint64 limit)
{
    const QFileInfo info(path);
    // An empty path also fits; readStateFile turns it away itself.
    if (path.isEmpty() || !info.exists() || info.size() <= limit)
        return true;
    qCWarning(lcStateFile).noquote() << path << "holds" << info.size() << "bytes, far more than the app writes";
    setAsideDamaged(path);
    return false;
}

std::optional<QByteArray> readStateFile(const QString& path, qint64 limit)
{
    if (path.isEmpty() || !stateFileFits(path, limit))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Bounded even when the file grows after it was measured.
    QByteArray bytes = file.read(limit + 1);
    // A failed read gives nothing rather than the part that did arrive.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // The one byte asked for beyond the limit is what tells a file of exactly the limit from a
    // larger one.
    if (bytes.size() > limit) {
        // Closed first, as some platforms refuse to rename an open file.
        file.close();
        setAsideDamaged(path);
        return std::nullopt;
    }
    return bytes;
}

QString settingsFilePath()
{
    // The path is built from the organization and application names, so both must be set before
    // this is called.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QCoreApplication::organizationName() + QLatin1Char('/') + QCoreApplication::applicationName()
            + QStringLiteral(".conf"));
}

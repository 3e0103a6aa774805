#include "base/app_paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QStandardPaths>

#include <optional>

Q_LOGGING_CATEGORY(lcPaths, "dorvo.offline.paths")

namespace {

constexpr auto kOwnerDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QMutex& pathsMutex()
{
    static QMutex m;
    return m;
}

std::optional<QString>& remembered()
{
    static std::optional<QString> dir;
    return dir;
}

} // namespace

bool makePrivateDir(const QString& path)
{
    if (path.isEmpty())
        return false;
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        return false;
    // Existing folders from older runs are narrowed too.
    if (!QFile::setPermissions(path, kOwnerDir))
        qCWarning(lcPaths) << "cannot narrow permissions of" << path;
    return QFileInfo(path).isDir();
}

void makePrivateFile(const QString& path)
{
    QFile::setPermissions(path, kOwnerFile);
}

QString appSupportDir()
{
    QMutexLocker lock(&pathsMutex());
    auto& dir = remembered();
    if (!dir) {
        const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (makePrivateDir(path)) {
            dir = QDir(path).absolutePath();
        } else {
            qCWarning(lcPaths) << "no application-support folder";
            dir = QString();
        }
    }
    return *dir;
}

void setAppSupportDirForTesting(const QString& path)
{
    QMutexLocker lock(&pathsMutex());
    if (path.isEmpty()) {
        remembered().reset();
        return;
    }
    makePrivateDir(path);
    remembered() = QDir(path).absolutePath();
}

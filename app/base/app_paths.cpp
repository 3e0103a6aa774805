/*
 * Finds the per-user support folder, creates it owner-only and remembers the result; the private
 * temporary folder is placed in the runtime folder or, without one, under the support folder. The
 * remembered path and the test flag are guarded by one mutex. makePrivateDir takes no lock itself,
 * so it can run while that mutex is held.
 */
#include "base/app_paths.h"
#include "base/app_temp.h"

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

// Set while tests point the support folder elsewhere: the temporary folder follows it.
bool g_testFolder = false;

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
    // The result tells only whether a folder stands there; a failed narrowing is logged and does
    // not change it.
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
            // A set optional holding an empty text records the failure, so later calls skip the
            // lookup until reset() or a new test folder replaces it.
            dir = QString();
        }
    }
    return *dir;
}

QString appTempDir()
{
    QString runtime;
    {
        // This scope must end before appSupportDir() runs: it takes the same non-recursive mutex,
        // and holding it here would deadlock.
        QMutexLocker lock(&pathsMutex());
        if (!g_testFolder)
            runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    QString dir;
    if (!runtime.isEmpty())
        dir = QDir(runtime).filePath(QStringLiteral("dorvo"));
    else if (const QString support = appSupportDir(); !support.isEmpty())
        dir = QDir(support).filePath(QStringLiteral("tmp"));
    // With neither base folder, dir is still empty and makePrivateDir refuses it, so that case
    // ends here too.
    if (!makePrivateDir(dir)) {
        qCWarning(lcPaths) << "no private temporary folder";
        return {};
    }
    return dir;
}

void setAppSupportDirForTesting(const QString& path)
{
    QMutexLocker lock(&pathsMutex());
    g_testFolder = !path.isEmpty();
    if (path.isEmpty()) {
        remembered().reset();
        return;
    }
    makePrivateDir(path);
    remembered() = QDir(path).absolutePath();
}

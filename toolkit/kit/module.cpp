/*
 * Looks up functions in libraries opened at run time, through one process-wide table guarded by a
 * mutex, and finds the folder a loaded address came from.
 */
#include "kit/module.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QLibrary>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcModule, "dorvo.module")

namespace kit {

QFunctionPointer resolveModule(const QString& path, const char* symbol)
{
    static QMutex mutex;
    // Never unloaded: objects made by a module may outlive any one caller.
    static QHash<QString, QLibrary*> loaded;
    const QMutexLocker lock(&mutex);
    QLibrary*& library = loaded[path];
    // A library that failed to load stays in the table, so later calls return null without trying
    // or warning again.
    if (!library) {
        library = new QLibrary(path);
        if (!library->load())
            qCWarning(lcModule) << "cannot load" << path << ":" << library->errorString();
    }
    if (!library->isLoaded())
        return nullptr;
    const QFunctionPointer function = library->resolve(symbol);
    if (!function)
        qCWarning(lcModule) << symbol << "is missing from" << path;
    return function;
}

QString folderHolding(const void* address)
{
    Dl_info info {};
    if (!dladdr(address, &info) || !info.dli_fname)
        return {};
    // The loader may report a relative name, which is resolved against the current folder.
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

} // namespace kit

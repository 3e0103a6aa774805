/*
 * Finds and loads the media module beside this library on first use, and keeps the answer for the
 * life of the process.
 */
#include "platform/media_module.h"

#include <kit/module.h>

#include <QtCore/QDir>

const MediaModule* mediaModule()
{
    // A failed load is kept as null too, so it is not tried again.
    static const MediaModule* const module = []() -> const MediaModule* {
        // Beside this library, wherever it was loaded from.
        const QString folder = kit::folderHolding(reinterpret_cast<const void*>(&mediaModule));
        const QString path = QDir(folder).filePath(QStringLiteral("libAppMedia.so"));
        const auto entry = reinterpret_cast<MediaModuleEntry>(kit::resolveModule(path, kMediaModuleEntry));
        return entry ? entry() : nullptr;
    }();
    return module;
}

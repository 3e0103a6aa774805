#pragma once
// Libraries of our own that only some features need (Qt Multimedia drags a score of audio and codec
// libraries with it) are loaded when first used, not by the program's start.
#include "kit/export.h"

#include <QtCore/QString>

namespace kit {

// The named function of the library at `path`, loaded once and kept for the life of the process;
// null, with a warning, when the library or the function is not there.
KIT_EXPORT QFunctionPointer resolveModule(const QString& path, const char* symbol);

// The folder of the loaded program or library that holds `address`.
KIT_EXPORT QString folderHolding(const void* address);

} // namespace kit

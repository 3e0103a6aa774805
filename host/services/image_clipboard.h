#pragma once
#include <QtCore/QVariant>

class QMimeData;

// The largest picture handed over whole; larger ones give only their name and size.
inline constexpr qsizetype kClipboardImageLimit = 20971520;

// A ClipboardImage map ("name", "size" and, within the limit, "bytes") for the picture the
// clipboard offers: PNG first, then JPEG, then TIFF converted to PNG. Null when there is none.
QVariant clipboardPhoto(const QMimeData* data);

#pragma once
// Images on the system clipboard, fetched from the host ("keva/image_clipboard").
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

struct ClipboardImage {
    QString name;
    qint64 size = 0;
    // The image's bytes; fails when the host sent none (it leaves them out above its size limit,
    // so callers check `size` first).
    std::function<QCoro::Task<QByteArray>()> read;
};

// At most one image: none when the clipboard holds no image. A reply whose "name" is not text or
// whose "size" is not a whole number fails, as does a host error.
QCoro::Task<QList<ClipboardImage>> readClipboardImages();

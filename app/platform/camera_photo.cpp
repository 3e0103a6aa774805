/*
 * Saves a camera picture as a JPEG and passes photo requests on to the separately loaded media
 * module. Both camera functions ask mediaModule() for a table of functions: without one,
 * cameraAvailable answers false while takeCameraPhoto throws CameraFailure. saveCameraJpeg needs
 * no module and reports a failure as none.
 */
#include "platform/camera_photo.h"

#include "base/app_paths.h"
#include "platform/media_module.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRandomGenerator>
#include <QtGui/QImageWriter>

Q_LOGGING_CATEGORY(lcCamera, "dorvo.camera")

std::optional<QString> saveCameraJpeg(const QImage& image, const QString& folder, int maxSide, int quality)
{
    if (image.isNull() || folder.isEmpty())
        return std::nullopt;
    QImage fitted = image;
    // Only shrinks: with maxSide 1280, a 1920x1080 picture becomes 1280x720, while 800x600 stays
    // as it is.
    if (qMax(image.width(), image.height()) > maxSide)
        fitted = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A fresh name each time: the file is made here, never one that someone placed beforehand.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString name = QStringLiteral("photo-%1%2.jpg")
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        // NewOnly makes open fail when the name is taken. Other failures, such as a missing
        // folder, land here too, so the loop gives up after four names.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        // Done while the file is still empty, before any picture data goes in.
        makePrivateFile(path);
        QImageWriter writer(&file, "jpeg");
        writer.setQuality(quality);
        if (writer.write(fitted)) {
            file.close();
            return path;
        }
        // A failed write is not retried; the partial file is closed and removed, so no broken
        // photo stays behind.
        qCWarning(lcCamera) << "photo not written:" << writer.errorString();
        file.close();
        QFile::remove(path);
        return std::nullopt;
    }
    return std::nullopt;
}

bool cameraAvailable()
{
    const MediaModule* media = mediaModule();
    return media && media->cameraAvailable();
}

QCoro::Task<std::optional<QString>> takeCameraPhoto(QWidget* context, CameraPhotoOptions options)
{
    const MediaModule* media = mediaModule();
    // This is a coroutine, so the exception reaches the caller when the task is awaited, not at
    // the call itself.
    if (!media)
        throw CameraFailure("no camera");
    QCoro::Task<std::optional<QString>> photo = media->takeCameraPhoto(context, std::move(options));
    co_return co_await std::move(photo);
}

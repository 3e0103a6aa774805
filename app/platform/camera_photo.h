#pragma once
// One photo from the computer's camera: a small dialog over the window with the live picture, a
// shutter and Cancel. The photo is kept as a JPEG in a folder the caller names, under a name nobody
// can guess. No camera at all, or one that fails, is an error the caller decides about.
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

class QImage;
class QWidget;

struct CameraPhotoOptions {
    QString folder; // where the JPEG goes
    QString shutter; // the shutter button's label
    QString cancel; // the cancel button's label
    int maxSide = 1280; // a larger picture is scaled down to fit
    int quality = 80; // JPEG quality, 0 to 100
};

// There is no camera, or the one there failed.
class CameraFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether the computer has a camera at all.
bool cameraAvailable();

// The path of the photo taken; none when the user cancelled or the window went away. Fails with
// `CameraFailure` when no camera can be used.
QCoro::Task<std::optional<QString>> takeCameraPhoto(QWidget* context, CameraPhotoOptions options);

// The image, scaled down to fit `maxSide` when larger, saved as a JPEG (owner-only) under a fresh
// random name in `folder`; none when it cannot be written.
std::optional<QString> saveCameraJpeg(const QImage& image, const QString& folder, int maxSide, int quality);

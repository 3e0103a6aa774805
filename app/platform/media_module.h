#pragma once
// The camera and the microphone go through Qt Multimedia, which brings a score of audio and codec
// libraries with it. They live in the module "libAppMedia.so" beside the application library and
// load the first time one of them is used, not with every start.
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AudioRecorder;
class QWidget;
struct CameraPhotoOptions;

struct MediaModule {
    bool (*cameraAvailable)();
    QCoro::Task<std::optional<QString>> (*takeCameraPhoto)(QWidget* context, CameraPhotoOptions options);
    std::unique_ptr<AudioRecorder> (*makeMicrophone)();
};

using MediaModuleEntry = const MediaModule* (*)();
inline constexpr char kMediaModuleEntry[] = "dorvo_app_media";

// The module's functions; null when it cannot be loaded, and then there is no camera or microphone.
const MediaModule* mediaModule();

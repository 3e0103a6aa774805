#pragma once
// What the module "libAppMedia.so" holds; the application reaches it through `mediaModule()`.
#include "platform/camera_photo.h"

#include <memory>

class AudioRecorder;

bool mediaCameraAvailable();
QCoro::Task<std::optional<QString>> mediaTakeCameraPhoto(QWidget* context, CameraPhotoOptions options);
std::unique_ptr<AudioRecorder> makeMicrophoneRecorder();

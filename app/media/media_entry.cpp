/*
 * Exposes the module through one C-linkage function that returns a static table of its functions.
 */
#include "media/media_parts.h"
#include "platform/media_module.h"
#include "stt_recorder.h"

extern "C" Q_DECL_EXPORT const MediaModule* dorvo_app_media()
{
    static const MediaModule module { &mediaCameraAvailable, &mediaTakeCameraPhoto, &makeMicrophoneRecorder };
    return &module;
}

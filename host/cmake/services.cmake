target_sources(DorvoHost PRIVATE
    services/desktop_services.h services/desktop_services.cpp
    services/hot_key.h services/hot_key.cpp
    services/image_clipboard.h services/image_clipboard.cpp
    services/notifications.h services/notifications.cpp
    services/sound_player.h services/sound_player.cpp
    services/speech_output.h services/speech_output.cpp
    services/tray_item.h services/tray_item.cpp
    services/window_activation.h services/window_activation.cpp
)
qt_add_resources(DorvoHost "host_assets"
    PREFIX "/host"
    BASE services
    FILES services/brand_status_mark.svg
)

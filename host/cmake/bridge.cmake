target_sources(DorvoHost PRIVATE
    mac_bridge.h mac_bridge.cpp
)

# The server settings document, the platform capability table, the device hooks, and the host
# channel callers they need of speech and alarms.
target_sources(App PRIVATE
    shared_run.h
    platform/host_channel.h platform/host_channel.cpp
    platform/caps.h platform/caps.cpp
    platform/clipboard_images.h platform/clipboard_images.cpp
    usage.h usage.cpp
    push.h push.cpp
    alarm_item.h alarm_item.cpp
    alarm_ctl.h alarm_ctl.cpp
    chat_voice.h chat_voice.cpp
    wake_ctl.h wake_ctl.cpp
    prefs.h prefs.cpp
)

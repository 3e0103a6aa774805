# The shell: tabs and requests, the wide layout, and the stand-ins of screens that land later.
target_sources(App PRIVATE
    nav.h nav.cpp
    shell.h shell.cpp
    shell_lifecycle.h shell_lifecycle.cpp
    shell_navigator.h shell_navigator.cpp
    shell_placeholder.h shell_placeholder.cpp
    shell_scroll.h shell_scroll.cpp
    shell_services.h shell_services.cpp
    shell_wide.h shell_wide.cpp
    features/chat/chat.h features/chat/chat.cpp
    features/today/home.h features/today/home.cpp
    screens/growth.h screens/growth.cpp
    screens/growth_hub.h screens/growth_hub.cpp
    screens/progress.h screens/progress.cpp
)

# The settings page built from the server's settings registry, its editors and its texts.
target_sources(App PRIVATE
    screens/settings.h screens/settings.cpp
    screens/settings_editors.h screens/settings_editors.cpp
    screens/settings_texts.h screens/settings_texts.cpp
)

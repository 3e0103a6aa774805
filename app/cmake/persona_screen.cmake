# The persona card, page, name editors and prompt page; the voice catalog and the one voice writer.
target_sources(App PRIVATE
    voice.h voice.cpp
    screens/voice_picker.h screens/voice_picker.cpp
    screens/persona_screen.h screens/persona_screen.cpp
)

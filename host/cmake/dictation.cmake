target_sources(DorvoHost PRIVATE
    mac_dictation.h mac_dictation.cpp
    speech_recognition.h
)

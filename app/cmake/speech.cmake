target_sources(App PRIVATE
    speech_failure.h speech_failure.cpp
    model_host.h model_host.cpp
    stt.h stt.cpp
    stt_worker.h stt_worker.cpp
)

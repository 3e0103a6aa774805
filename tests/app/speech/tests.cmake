dorvo_add_test(stt_download_test SOURCES app/speech/stt_download_test.cpp LIBS App)

# A stand-in for the recogniser helper, beside the tests that start it.
add_executable(fake_speech_helper app/speech/fake_speech_helper.cpp)
dorvo_add_test(stt_worker_test SOURCES app/speech/stt_worker_test.cpp LIBS App)
add_dependencies(stt_worker_test fake_speech_helper)

# The voice catalog, downloads and rendering; the rendering cases that need the real helper skip
# without it.
dorvo_add_test(voice_test SOURCES app/speech/voice_test.cpp LIBS App TIMEOUT 300)
target_compile_definitions(voice_test PRIVATE DORVO_SPEECH_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/app/speech")
if(TARGET dorvo-speech)
    add_dependencies(voice_test dorvo-speech)
endif()

dorvo_add_test(recognizer_config_test SOURCES app/speech/recognizer_config_test.cpp LIBS DorvoSpeechConfig)

if(TARGET dorvo-speech)
    # The real helper on a tiny model that Debian's python3-onnx writes at test time.
    dorvo_add_test(stt_recognizer_test SOURCES app/speech/stt_recognizer_test.cpp LIBS App TIMEOUT 300)
    target_compile_definitions(stt_recognizer_test PRIVATE DORVO_SPEECH_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/app/speech")
    add_dependencies(stt_recognizer_test dorvo-speech)
    if(TARGET benchmark::benchmark)
        dorvo_add_test(stt_recognizer_benchmark SOURCES app/speech/recognizer_benchmark.cpp LIBS benchmark::benchmark
            NO_MAIN TIMEOUT 300 ARGS --benchmark_min_time=0.01)
        target_compile_definitions(stt_recognizer_benchmark PRIVATE
            DORVO_SPEECH_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/app/speech")
        add_dependencies(stt_recognizer_benchmark dorvo-speech)
    endif()
endif()

if(TARGET benchmark::benchmark)
    # One short round in the suite; run the binary alone for the figure.
    dorvo_add_test(stt_download_benchmark SOURCES app/speech/download_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        TIMEOUT 300)
endif()

# The dictation session on a scripted microphone, and on-device dictation with the fake helper.
dorvo_add_test(stt_session_test SOURCES app/speech/stt_session_test.cpp app/speech/stt_start_test.cpp
    app/speech/scripted_recorder.h LIBS App)
add_dependencies(stt_session_test fake_speech_helper)
# Real capture from a PulseAudio server the test starts; skipped without pulseaudio.
dorvo_add_test(stt_capture_test SOURCES app/speech/stt_capture_test.cpp LIBS App $<TARGET_FILE:Qt6::Multimedia>)
add_dependencies(stt_capture_test AppMedia)
if(TARGET benchmark::benchmark)
    # One short round in the suite; run the binary alone for the figure.
    dorvo_add_test(stt_session_benchmark SOURCES app/speech/session_benchmark.cpp app/speech/scripted_recorder.h
        LIBS benchmark::benchmark NO_MAIN ARGS --benchmark_min_time=0.01)
endif()
# The system's dictation client against a scripted host and this host's own channel.
dorvo_add_test(stt_mac_test SOURCES app/speech/stt_mac_test.cpp app/speech/linux_dictation_host.h
    app/speech/linux_dictation_host.cpp app/speech/scripted_recorder.h app/fake_host.h LIBS App)

if(TARGET dorvo-speech AND TARGET dorvo-demo-models)
    # Dictation end to end: the demo's model host with its padded tiny model, the real helper and a
    # PulseAudio sine source; skipped without pulseaudio.
    dorvo_add_test(dictation_e2e_test SOURCES app/speech/dictation_e2e_test.cpp LIBS App
        $<TARGET_FILE:Qt6::Multimedia> TIMEOUT 300)
    target_compile_definitions(dictation_e2e_test PRIVATE DORVO_DEMO_MODELS="${DORVO_DEMO_MODELS}")
    add_dependencies(dictation_e2e_test dorvo-speech dorvo-demo-models AppMedia)
    # Each starts a PulseAudio server on the one session bus, where only one may hold its name.
    set_tests_properties(stt_capture_test dictation_e2e_test PROPERTIES RESOURCE_LOCK pulseaudio)
endif()

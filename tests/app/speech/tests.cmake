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

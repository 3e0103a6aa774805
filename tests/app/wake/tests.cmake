# The wake-phrase listener on a scripted host, microphone and spotter, and its model's download from
# the fixture server.
dorvo_add_test(wake_listener_test SOURCES app/wake/wake_listener_test.cpp app/wake/wake_fixture.h
    app/speech/scripted_recorder.h app/fake_host.h LIBS App)
dorvo_add_test(wake_model_test SOURCES app/wake/wake_model_test.cpp app/wake/wake_fixture.h LIBS App)
dorvo_add_test(kws_config_test SOURCES app/wake/kws_config_test.cpp LIBS DorvoSpeechConfig)

if(TARGET dorvo-speech)
    # The real helper on a corrupt model.
    dorvo_add_test(wake_helper_test SOURCES app/wake/wake_helper_test.cpp app/wake/wake_fixture.h
        app/speech/scripted_recorder.h app/fake_host.h LIBS App TIMEOUT 180)
    target_compile_definitions(wake_helper_test PRIVATE DORVO_SPEECH_HELPER="$<TARGET_FILE:dorvo-speech>")
    add_dependencies(wake_helper_test dorvo-speech)
endif()
# The helper's spotter against a fake helper that speaks its frames.
dorvo_add_test(keyword_spotter_test SOURCES app/wake/keyword_spotter_test.cpp LIBS App)
target_compile_definitions(keyword_spotter_test PRIVATE DORVO_WAKE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/app/wake")

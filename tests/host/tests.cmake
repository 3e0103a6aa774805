dorvo_add_test(host_bridge_test SOURCES host/bridge_test.cpp LIBS DorvoHost)
dorvo_add_test(host_window_test SOURCES host/window_test.cpp LIBS DorvoHost)
# The host's secure store over a real Secret Service; skips without one.
dorvo_add_test(host_vault_test SOURCES host/vault_test.cpp LIBS DorvoHost)
# The same store where no session bus exists: the memory-only path.
dorvo_add_test(host_vault_memory_test SOURCES host/vault_test.cpp LIBS DorvoHost
    ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/dorvo-no-bus")
# Host services: tray, hot key, notifications, speech and sound, image clipboard, native dictation.
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
dorvo_add_test(host_clipboard_test SOURCES host/clipboard_test.cpp LIBS DorvoHost)
dorvo_add_test(host_dictation_test SOURCES host/dictation_test.cpp LIBS DorvoHost)
# A speech engine of our own, found by the sound test as a Qt plug-in.
set(DORVO_TEST_PLUGINS ${CMAKE_BINARY_DIR}/testplugins)
add_library(dorvo_test_tts MODULE host/tts_engine/engine.cpp)
target_link_libraries(dorvo_test_tts PRIVATE Qt6::TextToSpeech)
set_target_properties(dorvo_test_tts PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${DORVO_TEST_PLUGINS}/texttospeech)
dorvo_add_test(host_sound_test SOURCES host/sound_test.cpp LIBS DorvoHost Qt6::Multimedia)
target_compile_definitions(host_sound_test PRIVATE DORVO_TEST_PLUGINS="${DORVO_TEST_PLUGINS}")
add_dependencies(host_sound_test dorvo_test_tts DorvoSound)
# Tests that bring their own desktop around them: a private session bus, and for some an X server.
function(hostsvc_add_wrapped_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;WRAP" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE DorvoTestPch DorvoTestMain ${T_LIBS})
    target_precompile_headers(${name} REUSE_FROM DorvoTestPch)
    # The shared header was built with these; without them it is refused and the test compiles slowly.
    target_compile_options(${name} PRIVATE ${DORVO_TEST_OPT})
    add_test(NAME ${name} COMMAND ${T_WRAP} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 120
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;DORVO_TEST=1")
endfunction()
hostsvc_add_wrapped_test(host_notifications_test
    SOURCES host/notifications_test.cpp
    LIBS DorvoHost
    WRAP dbus-run-session --)
# Dorvo itself under Xvfb, with an application library that reports what reaches it.
add_library(dorvo_probe_app MODULE host/probe_app.cpp)
target_link_libraries(dorvo_probe_app PRIVATE Kit Qt6::Widgets)
hostsvc_add_wrapped_test(host_desktop_test
    SOURCES host/desktop_test.cpp
    LIBS DorvoHost PkgConfig::XCB_XTEST
    WRAP dbus-run-session -- bash ${CMAKE_CURRENT_SOURCE_DIR}/host/with_xvfb.sh)
target_compile_definitions(host_desktop_test PRIVATE
    DORVO_EXECUTABLE="$<TARGET_FILE:Dorvo>" DORVO_PROBE_APP="$<TARGET_FILE:dorvo_probe_app>")
add_dependencies(host_desktop_test Dorvo dorvo_probe_app)
# The window's frame buffer under a real X server.
hostsvc_add_wrapped_test(host_frame_buffer_test
    SOURCES host/frame_buffer_test.cpp
    LIBS DorvoHost
    WRAP bash ${CMAKE_CURRENT_SOURCE_DIR}/host/with_xvfb.sh)
set_tests_properties(host_frame_buffer_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_LOGGING_RULES=*.debug=false;DORVO_TEST=1")
# X servers started side by side can both settle on one display number: one at a time.
set_tests_properties(host_desktop_test host_frame_buffer_test PROPERTIES RESOURCE_LOCK x_server)
# Qt Multimedia's audio and codec libraries stay out of the start: neither the program nor the
# application library needs them before a sound, the microphone or the camera is first used.
add_test(NAME start_without_multimedia
    COMMAND sh -c "! readelf -d \"$0\" \"$1\" | grep -i multimedia" $<TARGET_FILE:Dorvo> $<TARGET_FILE:App>)

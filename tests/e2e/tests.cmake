# The built program under a private X server: its window opens and shows something.
add_test(NAME e2e_window
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_shot.sh $<TARGET_FILE:Dorvo> ${CMAKE_CURRENT_BINARY_DIR}/e2e)
set_tests_properties(e2e_window PROPERTIES TIMEOUT 60 RESOURCE_LOCK x_server)
# Reading a reply aloud through the host, heard on a null sink of a PulseAudio server of its own.
dorvo_add_test(e2e_read_aloud_test SOURCES e2e/read_aloud_e2e_test.cpp LIBS DorvoHost Qt6::TextToSpeech)

# The persona document and language, the JSON and formatting helpers, and the shell's and host's texts.
dorvo_add_test(persona_test SOURCES app/persona/persona_test.cpp LIBS App)
dorvo_add_test(format_test SOURCES app/persona/format_test.cpp app/persona/texts_shell_test.cpp LIBS App)

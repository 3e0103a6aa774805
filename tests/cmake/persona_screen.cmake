# The persona card, page, name editors and prompt page against the fixture server and a fake host.
dorvo_add_test(persona_screen_test SOURCES app/persona_screen/persona_screen_test.cpp LIBS App)

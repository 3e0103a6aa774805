# The persona card, page, name editors and prompt page against the fixture server and a fake host;
# the demo's persona read as a real server's.
dorvo_add_test(persona_screen_test SOURCES app/persona_screen/persona_screen_test.cpp LIBS App)
dorvo_add_test(persona_demo_test SOURCES app/persona_screen/persona_demo_test.cpp LIBS App)

dorvo_add_test(sections_screen_test SOURCES app/sections/sections_test.cpp app/sections/workspace_fixture.h LIBS App)
dorvo_add_test(sections_notes_test SOURCES app/sections/notes_test.cpp app/sections/workspace_fixture.h LIBS App)
dorvo_add_test(sections_demo_test SOURCES app/sections/demo_workspace_test.cpp LIBS App)

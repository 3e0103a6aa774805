# The settings page against the fixture server, and the demo's settings document read as a real server's.
dorvo_add_test(settings_screen_test SOURCES app/settings/settings_screen_test.cpp LIBS App)
dorvo_add_test(settings_demo_test SOURCES app/settings/settings_demo_test.cpp LIBS App)

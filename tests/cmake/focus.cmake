dorvo_add_test(focus_browser_test SOURCES app/focus/focus_browser_test.cpp LIBS App)
dorvo_add_test(focus_outbox_test SOURCES app/focus/focus_outbox_test.cpp LIBS App)
dorvo_add_test(focus_ctl_test SOURCES app/focus/focus_ctl_test.cpp app/focus/focus_fixture.h LIBS App)

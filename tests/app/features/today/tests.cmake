dorvo_add_test(home_screen_test SOURCES app/features/today/home_test.cpp app/features/today/home_fixture.h LIBS App)
dorvo_add_test(home_brief_test SOURCES app/features/today/day_brief_test.cpp app/features/today/home_fixture.h LIBS App)
dorvo_add_test(home_status_test SOURCES app/features/today/day_status_test.cpp app/features/today/home_fixture.h LIBS App)

dorvo_add_test(home_screen_test SOURCES app/home/home_test.cpp app/home/home_fixture.h LIBS App)
dorvo_add_test(home_brief_test SOURCES app/home/day_brief_test.cpp app/home/home_fixture.h LIBS App)
dorvo_add_test(home_status_test SOURCES app/home/day_status_test.cpp app/home/home_fixture.h LIBS App)
dorvo_add_test(home_demo_test SOURCES app/home/demo_home_test.cpp LIBS App)

dorvo_add_test(home_insights_seen_test SOURCES app/home/home_seen_test.cpp LIBS App)
dorvo_add_test(home_goal_step_test SOURCES app/home/next_goal_step_test.cpp LIBS App)
dorvo_add_test(home_dashboard_test SOURCES app/home/home_dashboard_test.cpp app/home/home_fixture.h LIBS App)
dorvo_add_test(home_dashboard_demo_test SOURCES app/home/demo_dashboard_test.cpp LIBS App)

dorvo_add_test(life_screen_test SOURCES app/features/life/life_screen_test.cpp LIBS App)
dorvo_add_test(life_demo_test SOURCES app/features/life/demo_life_test.cpp LIBS App)

# The goals page, its cards and the growth hub, against the fixture server and the demo.
dorvo_add_test(growth_cards_test SOURCES app/features/growth/growth_cards_test.cpp LIBS App)
dorvo_add_test(growth_screen_test SOURCES app/features/growth/growth_screen_test.cpp LIBS App)
dorvo_add_test(growth_hub_test SOURCES app/features/growth/growth_hub_test.cpp LIBS App)
dorvo_add_test(growth_demo_test SOURCES app/features/growth/demo_growth_test.cpp LIBS App)

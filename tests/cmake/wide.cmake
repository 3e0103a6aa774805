dorvo_add_test(wide_test SOURCES app/wide/wide_test.cpp LIBS App)
dorvo_add_test(wide_look_test SOURCES app/wide/wide_look_test.cpp LIBS App)

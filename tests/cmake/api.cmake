dorvo_add_test(api_test SOURCES app/api/api_test.cpp LIBS App)

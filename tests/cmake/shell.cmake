dorvo_add_test(shell_endpoints_test SOURCES app/shell/endpoints_test.cpp LIBS App)
dorvo_add_test(shell_test SOURCES app/shell/shell_test.cpp LIBS App)

dorvo_add_test(shell_test SOURCES app/shell/shell_test.cpp LIBS App)
dorvo_add_test(wide_test SOURCES app/shell/shell_wide_test.cpp LIBS App)
dorvo_add_test(wide_look_test SOURCES app/shell/shell_wide_look_test.cpp LIBS App)

dorvo_add_test(host_bridge_test SOURCES host/bridge_test.cpp LIBS DorvoHost)
dorvo_add_test(host_window_test SOURCES host/window_test.cpp LIBS DorvoHost)

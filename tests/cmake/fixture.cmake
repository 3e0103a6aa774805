dorvo_add_test(fixture_server_test SOURCES support_tests/fixture_server_test.cpp support_tests/fetch.h LIBS DorvoTestSupport)
dorvo_add_test(demo_service_test SOURCES support_tests/demo_service_test.cpp support_tests/fetch.h LIBS DorvoTestSupport)
target_compile_definitions(demo_service_test PRIVATE DORVO_DEMO_SERVER="$<TARGET_FILE:dorvo-demo-server>")
add_dependencies(demo_service_test dorvo-demo-server)

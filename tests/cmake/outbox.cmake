dorvo_add_test(outbox_test SOURCES app/outbox/outbox_test.cpp LIBS App)
dorvo_add_test(outbox_transfer_test SOURCES app/outbox/transfer_test.cpp LIBS App TIMEOUT 240)

# The crash test kills this child over and over while it writes the outbox.
add_executable(outbox_crash_child app/outbox/outbox_crash_child.cpp)
target_link_libraries(outbox_crash_child PRIVATE App)
dorvo_add_test(outbox_crash_test SOURCES app/outbox/outbox_crash_test.cpp LIBS App)
target_compile_definitions(outbox_crash_test PRIVATE OUTBOX_CRASH_CHILD="$<TARGET_FILE:outbox_crash_child>")
add_dependencies(outbox_crash_test outbox_crash_child)

if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(outbox_benchmark SOURCES app/outbox/outbox_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()

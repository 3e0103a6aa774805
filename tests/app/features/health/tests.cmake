dorvo_add_test(health_pill_box_test SOURCES app/features/health/pill_box_test.cpp LIBS App)

if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(health_pill_box_benchmark SOURCES app/features/health/pill_box_benchmark.cpp LIBS benchmark::benchmark
        NO_MAIN ARGS --benchmark_min_time=0.01)
endif()
dorvo_add_test(health_screen_test SOURCES app/features/health/health_screen_test.cpp LIBS App)
dorvo_add_test(health_block_test SOURCES app/features/health/health_block_test.cpp LIBS App)
dorvo_add_test(health_demo_test SOURCES app/features/health/demo_health_test.cpp LIBS App)

dorvo_add_test(api_test SOURCES app/api/api_test.cpp LIBS App)

if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(api_decode_benchmark SOURCES app/api/decode_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()

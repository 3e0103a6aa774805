dorvo_add_test(study_test SOURCES app/features/study/study_test.cpp LIBS App)
dorvo_add_test(study_demo_test SOURCES app/features/study/demo_study_test.cpp LIBS App)

if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(study_benchmark SOURCES app/features/study/study_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()

dorvo_add_test(money_months_test SOURCES app/money/money_months_test.cpp LIBS App)
dorvo_add_test(money_screen_test SOURCES app/money/money_test.cpp LIBS App)
dorvo_add_test(money_demo_test SOURCES app/money/demo_money_test.cpp LIBS App)

if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(money_benchmark SOURCES app/money/money_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()

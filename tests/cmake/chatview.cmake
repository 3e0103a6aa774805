dorvo_add_test(chatview_bubbles_test SOURCES app/chatview/bubbles_test.cpp LIBS App)
dorvo_add_test(chatview_view_test SOURCES app/chatview/view_test.cpp LIBS App)
dorvo_add_test(chatview_state_view_test SOURCES app/chatview/state_view_test.cpp LIBS App)

if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(chatview_benchmark SOURCES app/chatview/view_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()

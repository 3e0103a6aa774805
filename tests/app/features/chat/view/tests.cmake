dorvo_add_test(chatview_bubbles_test SOURCES app/features/chat/view/bubbles_test.cpp LIBS App)
dorvo_add_test(chatview_view_test SOURCES app/features/chat/view/conversation_view_test.cpp LIBS App)
dorvo_add_test(chatview_state_view_test SOURCES app/features/chat/view/conversation_view_state_test.cpp LIBS App)
if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(chatview_benchmark SOURCES app/features/chat/view/conversation_view_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()
dorvo_add_test(chatview_plan_receipt_test SOURCES app/features/chat/view/plan_receipt_test.cpp LIBS App)

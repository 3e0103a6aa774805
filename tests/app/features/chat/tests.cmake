dorvo_add_test(chat_history_test SOURCES app/features/chat/chat_state_history_test.cpp LIBS App)
dorvo_add_test(chat_send_test SOURCES app/features/chat/chat_state_send_test.cpp LIBS App)
dorvo_add_test(chat_soak_test SOURCES app/features/chat/chat_state_soak_test.cpp LIBS App TIMEOUT 300)
if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(chat_page_benchmark SOURCES app/features/chat/chat_model_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()
dorvo_add_test(chat_composer_test SOURCES app/features/chat/chat_composer_test.cpp LIBS App)
dorvo_add_test(chat_chats_test SOURCES app/features/chat/chats_test.cpp LIBS App)
dorvo_add_test(chat_actions_test SOURCES app/features/chat/chat_actions_test.cpp LIBS App)
dorvo_add_test(chat_actions_demo_test SOURCES app/features/chat/chat_actions_demo_test.cpp LIBS App)
dorvo_add_test(chat_plan_test SOURCES app/features/chat/chat_plan_test.cpp LIBS App)
dorvo_add_test(chat_plan_demo_test SOURCES app/features/chat/chat_plan_demo_test.cpp LIBS App)
dorvo_add_test(chat_draft_cards_test SOURCES app/features/chat/draft_cards_test.cpp LIBS App)
dorvo_add_test(chat_pending_settings_test SOURCES app/features/chat/pending_settings_test.cpp LIBS App)
dorvo_add_test(chat_cards_demo_test SOURCES app/features/chat/chat_cards_demo_test.cpp LIBS App)
dorvo_add_test(chat_image_viewer_test SOURCES app/features/chat/image_viewer_test.cpp LIBS App)
dorvo_add_test(chat_edit_test SOURCES app/features/chat/chat_edit_test.cpp LIBS App)
dorvo_add_test(chat_outbox_rescue_test SOURCES app/features/chat/chat_outbox_rescue_test.cpp LIBS App)
# Voice input into the composer over a scripted engine and microphone.
dorvo_add_test(chat_dictation_test SOURCES app/features/chat/chat_dictation_test.cpp app/speech/scripted_recorder.h
    app/fake_host.h LIBS App)

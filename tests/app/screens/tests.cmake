# The sign-in client, the sign-in screen and the sign-out, against the fixture server and a fake store.
dorvo_add_test(signin_screen_test SOURCES app/screens/sign_in_test.cpp app/screens/signin_host.h app/screens/signin_stage.h LIBS App)
dorvo_add_test(signin_sign_out_test SOURCES app/screens/sign_out_test.cpp app/screens/signin_host.h app/screens/signin_stage.h LIBS App)
# The root view against the demo service, typed into as a person would.
dorvo_add_test(signin_e2e_test SOURCES app/screens/sign_in_e2e_test.cpp app/screens/signin_host.h app/screens/signin_stage.h LIBS App)
# The settings page against the fixture server, and the demo's settings document read as a real server's.
dorvo_add_test(settings_screen_test SOURCES app/screens/settings_test.cpp LIBS App)
dorvo_add_test(sections_screen_test SOURCES app/screens/sections_test.cpp app/screens/workspace_fixture.h LIBS App)
dorvo_add_test(sections_notes_test SOURCES app/screens/notes_test.cpp app/screens/workspace_fixture.h LIBS App)
dorvo_add_test(money_months_test SOURCES app/screens/money_months_test.cpp LIBS App)
dorvo_add_test(money_screen_test SOURCES app/screens/money_test.cpp LIBS App)
dorvo_add_test(money_demo_test SOURCES app/screens/demo_money_test.cpp LIBS App)

if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(money_benchmark SOURCES app/screens/money_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
    dorvo_add_test(progress_benchmark SOURCES app/screens/progress_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()
dorvo_add_test(model_sheet_test SOURCES app/screens/model_sheet_test.cpp LIBS App)
dorvo_add_test(persona_screen_test SOURCES app/screens/persona_screen_test.cpp LIBS App)
dorvo_add_test(persona_demo_test SOURCES app/screens/persona_demo_test.cpp LIBS App)
# The alarms page over a scripted host that stores alarms, with the fixture server.
dorvo_add_test(alarms_screen_test SOURCES app/screens/alarms_test.cpp app/fake_host.h LIBS App)
dorvo_add_test(protocol_card_test SOURCES app/screens/protocol_card_test.cpp app/fake_host.h LIBS App)
# The ringing alarm over a scripted host, on a clock of the test's own.
dorvo_add_test(alarm_ring_test SOURCES app/screens/alarm_ring_test.cpp app/fake_host.h LIBS App)
add_dependencies(alarm_ring_test AppMedia)
dorvo_add_test(usage_screen_test SOURCES app/screens/usage_screen_test.cpp LIBS App)
dorvo_add_test(usage_demo_test SOURCES app/screens/demo_usage_test.cpp LIBS App)
dorvo_add_test(progress_screen_test SOURCES app/screens/progress_test.cpp LIBS App)
dorvo_add_test(progress_demo_test SOURCES app/screens/demo_progress_test.cpp LIBS App)
# The account profile and the limit card against the fixture server, and both with the demo's data.
dorvo_add_test(sovel_profile_test SOURCES app/screens/sovel_profile_test.cpp LIBS App)
dorvo_add_test(limits_card_test SOURCES app/screens/limits_card_test.cpp LIBS App)
dorvo_add_test(profile_demo_test SOURCES app/screens/demo_profile_test.cpp LIBS App)
# The messenger card, its page and the draft dialog.
dorvo_add_test(telegram_card_test SOURCES app/screens/telegram_test.cpp app/features/today/home_fixture.h LIBS App)
dorvo_add_test(telegram_demo_test SOURCES app/screens/demo_telegram_test.cpp LIBS App)
# The mechanics page, the voice picker and the settings page's remaining rows, against the fixture server
# and a scripted host; and the mechanics page with the demo's data.
dorvo_add_test(mechanics_screen_test SOURCES app/screens/mechanics_test.cpp LIBS App)
dorvo_add_test(voice_picker_test SOURCES app/screens/voice_picker_test.cpp app/fake_host.h LIBS App)
dorvo_add_test(settings_rows_test SOURCES app/screens/settings_rows_test.cpp app/fake_host.h LIBS App)
dorvo_add_test(mechanics_demo_test SOURCES app/screens/demo_mechanics_test.cpp LIBS App)
if(TARGET benchmark::benchmark)
    dorvo_add_test(settings_benchmark SOURCES app/screens/settings_benchmark.cpp LIBS App benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()
# The week decision: its rules, the decision and plan cards, and the demo week on the home screen.
dorvo_add_test(week_rules_test SOURCES app/screens/week_test.cpp LIBS App)
dorvo_add_test(week_decision_card_test SOURCES app/screens/week_decision_card_test.cpp app/features/today/home_fixture.h LIBS App)
dorvo_add_test(week_plan_card_test SOURCES app/screens/week_plan_card_test.cpp app/features/today/home_fixture.h LIBS App)
dorvo_add_test(week_demo_test SOURCES app/screens/demo_week_test.cpp LIBS App)
# The dictation engine sheet and its model download against the fixture model host.
dorvo_add_test(dictation_sheet_test SOURCES app/screens/dictation_sheet_test.cpp LIBS App)
# The quick-assist panel over a scripted host, scripted recognisers and a scripted microphone.
dorvo_add_test(assist_panel_test SOURCES app/screens/assist/assist_test.cpp app/fake_host.h LIBS App)
# Every screen against huge replies: the longest stall of the interface thread and the memory, printed.
# Half a minute of watching the clock: a run of its own (`ctest -L benchmark`), not part of scripts/test.
dorvo_add_test(huge_replies_benchmark SOURCES app/screens/huge_replies_benchmark.cpp app/screens/workspace_fixture.h
    LIBS App LABELS benchmark)

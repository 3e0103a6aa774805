dorvo_add_test(offline_disk_cache_test SOURCES app/offline_test.cpp LIBS App)
# The account session, start-up and the root view, against a fake "keva/sovel" host.
dorvo_add_test(session_test SOURCES app/sovel_session_test.cpp app/fake_sovel_host.h app/wait_task.h LIBS App)
dorvo_add_test(session_startup_test SOURCES app/main_test.cpp app/fake_sovel_host.h app/wait_task.h LIBS App)
# Start-up with the real store; skips without a Secret Service (scripts/with-keyring starts one).
dorvo_add_test(session_startup_vault_test SOURCES app/main_vault_test.cpp app/wait_task.h LIBS App DorvoHost)
dorvo_add_test(api_test SOURCES app/api_test.cpp LIBS App)
# The service clients end with the application object; the test owns that object to see them go.
dorvo_add_test(network_threads_test SOURCES app/network_threads_test.cpp LIBS App NO_MAIN)
if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(api_decode_benchmark SOURCES app/api_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()
# The persona document and language, the JSON and formatting helpers, and the shell's and host's texts.
dorvo_add_test(persona_test SOURCES app/persona_test.cpp LIBS App)
dorvo_add_test(format_test SOURCES app/format_test.cpp app/l10n/texts_shell_test.cpp LIBS App)
# The server settings document against the fixture server and a fake host on a messenger pair.
dorvo_add_test(prefs_test SOURCES app/prefs_test.cpp app/fake_host.h LIBS App)
# Reading replies aloud and its switch, against a host that holds each utterance.
dorvo_add_test(chat_voice_test SOURCES app/chat_voice_test.cpp LIBS App)
# The calendar clock against a fake "brisko/calendar" host, and the zone picker dialog.
dorvo_add_test(calendar_test SOURCES app/calendar_test.cpp app/screens/zone_picker_test.cpp
    app/fake_host.h LIBS App)
# Calendar projections: instants, labels, the day brief and the journal day in a display zone.
dorvo_add_test(projections_test SOURCES app/calendar_projection_test.cpp app/fake_host.h LIBS App)
dorvo_add_test(ui_theme_test SOURCES app/theme_test.cpp LIBS App)
dorvo_add_test(shell_endpoints_test SOURCES app/api_endpoints_test.cpp LIBS App)
dorvo_add_test(signin_auth_test SOURCES app/sovel_password_auth_test.cpp app/screens/signin_host.h app/screens/signin_stage.h LIBS App)
dorvo_add_test(outbox_test SOURCES app/outbox_test.cpp LIBS App)
dorvo_add_test(outbox_transfer_test SOURCES app/api_transfer_test.cpp LIBS App TIMEOUT 240)
# The updater and the version line against the fixture service and a scripted "brisko/update" host.
dorvo_add_test(update_test SOURCES app/update_test.cpp app/fake_host.h app/features/today/home_fixture.h LIBS App
    ENV "QT_LOGGING_RULES=dorvo.update.debug=true")
# The crash test kills this child over and over while it writes the outbox.
add_executable(outbox_crash_child app/outbox_crash_child.cpp)
target_link_libraries(outbox_crash_child PRIVATE App)
dorvo_add_test(outbox_crash_test SOURCES app/outbox_crash_test.cpp LIBS App)
target_compile_definitions(outbox_crash_test PRIVATE OUTBOX_CRASH_CHILD="$<TARGET_FILE:outbox_crash_child>")
add_dependencies(outbox_crash_test outbox_crash_child)
if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(outbox_benchmark SOURCES app/outbox_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()
# The alarm channel's callers and the alarm's texts, against a scripted "brisko/alarm" host and the fixture server.
dorvo_add_test(alarm_ctl_test SOURCES app/alarm_ctl_test.cpp app/fake_host.h LIBS App)
dorvo_add_test(alarm_texts_test SOURCES app/alarm_texts_test.cpp LIBS App)
# Reading and writing one alarm record.
dorvo_add_test(alarm_item_test SOURCES app/alarm_item_test.cpp LIBS App)
# Ranks, sphere labels and month names of the progress page.
dorvo_add_test(levels_test SOURCES app/levels_test.cpp LIBS App)

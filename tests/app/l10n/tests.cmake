dorvo_add_test(l10n_frame_test SOURCES app/l10n/frame_test.cpp LIBS App)
dorvo_add_test(l10n_generator_test SOURCES app/l10n/generator_test.cpp LIBS Qt6::Core)
target_compile_definitions(l10n_generator_test PRIVATE L10N_GEN="$<TARGET_FILE:l10n_gen>")
add_dependencies(l10n_generator_test l10n_gen)
# Every key of every listed group in all five languages, with the same placeholders.
add_test(NAME l10n_tables_parity COMMAND l10n_gen --tables ${PROJECT_SOURCE_DIR}/app/l10n/tables)
set_tests_properties(l10n_tables_parity PROPERTIES TIMEOUT 60)
if(TARGET benchmark::benchmark)
    add_executable(l10n_benchmark app/l10n/lookup_benchmark.cpp)
    target_link_libraries(l10n_benchmark PRIVATE App benchmark::benchmark)
    add_test(NAME l10n_benchmark COMMAND l10n_benchmark --benchmark_min_time=0.01)
    set_tests_properties(l10n_benchmark PROPERTIES TIMEOUT 60)
endif()
dorvo_add_test(texts_chat_test SOURCES app/l10n/texts_chat_test.cpp LIBS App)
# Texts of the day, the messenger digest, speech, alarms and money.
dorvo_add_test(texts_day_test SOURCES app/l10n/texts_day_test.cpp LIBS App)
# Texts of the time journal, planning and lists, focus, health and study, life, progress, story and goals.
dorvo_add_test(texts_journal_test SOURCES app/l10n/texts_journal_test.cpp LIBS App)
# House style over every table: apostrophes, ё, quotes, one German word per term, no "Mac".
dorvo_add_test(texts_style_test SOURCES app/l10n/texts_style_test.cpp)
target_compile_definitions(texts_style_test PRIVATE L10N_TABLES="${PROJECT_SOURCE_DIR}/app/l10n/tables")

# The Time tab: journal minutes, the time screen and its period views, against the demo too.
dorvo_add_test(journal_time_test SOURCES app/features/journal/journal_time_test.cpp LIBS App)
dorvo_add_test(journal_screen_test SOURCES app/features/journal/time_test.cpp app/features/journal/time_fixture.h LIBS App)
dorvo_add_test(journal_period_test SOURCES app/features/journal/time_period_test.cpp app/features/journal/time_fixture.h LIBS App)
dorvo_add_test(journal_chart_test SOURCES app/features/journal/time_chart_test.cpp app/features/journal/time_fixture.h LIBS App)
dorvo_add_test(journal_weeks_test SOURCES app/features/journal/time_weeks_test.cpp app/features/journal/time_fixture.h LIBS App)
dorvo_add_test(journal_week_section_test SOURCES app/features/journal/time_week_section_test.cpp app/features/journal/time_fixture.h LIBS App)
dorvo_add_test(journal_phone_test SOURCES app/features/journal/time_phone_test.cpp app/features/journal/time_fixture.h LIBS App)
dorvo_add_test(journal_demo_test SOURCES app/features/journal/demo_journal_test.cpp LIBS App)

if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(journal_minutes_benchmark SOURCES app/features/journal/journal_minutes_benchmark.cpp
        LIBS App benchmark::benchmark NO_MAIN ARGS --benchmark_min_time=0.01)
    dorvo_add_test(journal_chart_benchmark SOURCES app/features/journal/time_chart_benchmark.cpp
        LIBS App benchmark::benchmark NO_MAIN ARGS --benchmark_min_time=0.01)
endif()
dorvo_add_test(journal_week_test SOURCES app/features/journal/week_test.cpp LIBS App)
dorvo_add_test(journal_calendar_test SOURCES app/features/journal/calendar_view_test.cpp LIBS App)
dorvo_add_test(journal_plan_change_test SOURCES app/features/journal/plan_change_test.cpp LIBS App)

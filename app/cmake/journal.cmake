# The Time tab: journal minutes, the time screen, its rows and its period views.
target_sources(App PRIVATE
    features/journal/journal_time.h features/journal/journal_time.cpp
    features/journal/time.h features/journal/time.cpp
    features/journal/time_rows.h features/journal/time_rows.cpp
    features/journal/time_period.h features/journal/time_period.cpp
)

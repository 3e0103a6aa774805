# The Time tab: journal minutes.
target_sources(App PRIVATE
    features/journal/journal_time.h features/journal/journal_time.cpp
)

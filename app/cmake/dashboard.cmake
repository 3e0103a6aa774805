# The home overview's pieces: insights seen on Today and the next goal step.
target_sources(App PRIVATE
    features/today/home_seen.h features/today/home_seen.cpp
    features/today/next_goal_step.h features/today/next_goal_step.cpp
)
target_sources(App PRIVATE
    features/today/card_grid.h features/today/card_grid.cpp
    features/today/insight_card.h features/today/insight_card.cpp
)

# The Today tab: the home screen, the day status, the day brief and its task rows.
target_sources(App PRIVATE
    features/today/brief_task_row.h features/today/brief_task_row.cpp
    features/today/day_brief.h features/today/day_brief.cpp
    features/today/day_status.h features/today/day_status.cpp
)

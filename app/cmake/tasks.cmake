# Tasks: the one task editor and the plan and list edit flows.
target_sources(App PRIVATE
    features/tasks/list_task_edit.h features/tasks/list_task_edit.cpp
)

# Tasks: the task editor and the edit flows against the fixture server.
dorvo_add_test(tasks_edit_test SOURCES app/features/tasks/list_task_edit_test.cpp LIBS App)
dorvo_add_test(tasks_demo_test SOURCES app/features/tasks/demo_tasks_test.cpp LIBS App)

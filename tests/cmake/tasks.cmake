# Tasks: the task editor and the edit flows against the fixture server.
dorvo_add_test(tasks_edit_test SOURCES app/tasks/list_task_edit_test.cpp LIBS App)

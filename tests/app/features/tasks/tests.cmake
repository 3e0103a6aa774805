# Tasks: the task editor and the edit flows against the fixture server.
dorvo_add_test(tasks_edit_test SOURCES app/features/tasks/list_task_edit_test.cpp LIBS App)
dorvo_add_test(tasks_demo_test SOURCES app/features/tasks/demo_tasks_test.cpp LIBS App)
dorvo_add_test(tasks_lists_test SOURCES app/features/tasks/lists_test.cpp LIBS App)
dorvo_add_test(tasks_lists_demo_test SOURCES app/features/tasks/demo_lists_test.cpp LIBS App)

if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(tasks_lists_benchmark SOURCES app/features/tasks/lists_benchmark.cpp LIBS App
        benchmark::benchmark NO_MAIN ARGS --benchmark_min_time=0.01)
endif()

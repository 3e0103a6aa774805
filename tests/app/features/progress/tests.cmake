# The hero card's rays, the level views and the seen-levels file.
dorvo_add_test(progress_rays_test SOURCES app/features/progress/rays_test.cpp LIBS App)
dorvo_add_test(progress_level_views_test SOURCES app/features/progress/level_views_test.cpp LIBS App)

if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(progress_rays_benchmark SOURCES app/features/progress/rays_benchmark.cpp LIBS benchmark::benchmark
        NO_MAIN ARGS --benchmark_min_time=0.01)
endif()
dorvo_add_test(progress_chapter_test SOURCES app/features/progress/chapter_test.cpp LIBS App)
dorvo_add_test(progress_chronicle_test SOURCES app/features/progress/chronicle_test.cpp LIBS App)
# The monthly stories and what helped, against the fixture server and the demo.
dorvo_add_test(progress_story_library_test SOURCES app/features/progress/story_library_test.cpp LIBS App)
dorvo_add_test(progress_story_page_test SOURCES app/features/progress/story_page_test.cpp LIBS App)
dorvo_add_test(progress_helped_test SOURCES app/features/progress/helped_test.cpp LIBS App)
dorvo_add_test(progress_story_demo_test SOURCES app/features/progress/demo_story_test.cpp LIBS App)

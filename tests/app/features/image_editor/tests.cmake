dorvo_add_test(image_edit_document_test SOURCES app/features/image_editor/edit_document_test.cpp LIBS App)
dorvo_add_test(image_edit_layers_test SOURCES app/features/image_editor/edit_layers_test.cpp LIBS App)
dorvo_add_test(image_editor_test SOURCES app/features/image_editor/image_editor_test.cpp LIBS App)
if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(image_editor_benchmark SOURCES app/features/image_editor/image_editor_benchmark.cpp
        LIBS benchmark::benchmark NO_MAIN ARGS --benchmark_min_time=0.01)
endif()

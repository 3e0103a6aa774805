dorvo_add_test(ui_kit_test SOURCES app/ui/kit_test.cpp LIBS App Qt6::Svg)
dorvo_add_test(ui_markdown_test SOURCES app/ui/markdown_test.cpp LIBS App)
dorvo_add_test(ui_overlays_test SOURCES app/ui/overlays_test.cpp LIBS App)
dorvo_add_test(ui_text_selection_test SOURCES app/ui/text_selection_test.cpp LIBS App)
dorvo_add_test(ui_capped_field_test SOURCES app/ui/capped_field_test.cpp LIBS App)
dorvo_add_test(ui_chart_test SOURCES app/ui/chart_test.cpp LIBS App)

if(TARGET benchmark::benchmark)
    # A short run keeps CI fast; run the binary alone for real figures.
    dorvo_add_test(ui_chart_benchmark SOURCES app/ui/chart_benchmark.cpp LIBS benchmark::benchmark NO_MAIN
        ARGS --benchmark_min_time=0.01)
endif()

dorvo_add_test(ui_kit_test SOURCES app/ui/kit_test.cpp LIBS App Qt6::Svg)
dorvo_add_test(ui_markdown_test SOURCES app/ui/markdown_test.cpp LIBS App)
dorvo_add_test(ui_overlays_test SOURCES app/ui/overlays_test.cpp LIBS App)

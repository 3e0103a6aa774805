# The bar and line chart widgets and the geometry they paint from.
target_sources(App PRIVATE
    ui/chart_geometry.h ui/chart_geometry.cpp
    ui/chart_view.h ui/chart_view.cpp
)

# The medicines week: the shared date formatter, the pill box and its drawing, the medicines page
# and the home screen's health block.
target_sources(App PRIVATE
    date_format.h date_format.cpp
    features/health/health_week.h features/health/health_week.cpp
    features/health/pill_geometry.h features/health/pill_geometry.cpp
    features/health/pill_box.h features/health/pill_box.cpp
)
target_sources(App PRIVATE
    features/health/health_parts.h features/health/health_parts.cpp
    features/health/health_screen.h features/health/health_screen.cpp
)

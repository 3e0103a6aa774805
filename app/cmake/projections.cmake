# Server times projected into the display zone: entry instants, time labels, the day brief and the
# journal day.
target_sources(App PRIVATE
    calendar_projection.h calendar_projection.cpp
)

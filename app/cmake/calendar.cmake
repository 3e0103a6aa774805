# The calendar clock, its time zones and the zone picker.
target_sources(App PRIVATE
    calendar.h calendar.cpp
    screens/zone_picker.h screens/zone_picker.cpp
)

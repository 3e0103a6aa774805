# The calendar clock against a fake "brisko/calendar" host, and the zone picker dialog.
dorvo_add_test(calendar_test SOURCES app/calendar/calendar_clock_test.cpp app/calendar/zone_picker_test.cpp
    app/prefs/fake_host.h LIBS App)

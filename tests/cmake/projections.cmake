# Calendar projections: instants, labels, the day brief and the journal day in a display zone.
dorvo_add_test(projections_test SOURCES app/projections/calendar_projection_test.cpp app/prefs/fake_host.h LIBS App)

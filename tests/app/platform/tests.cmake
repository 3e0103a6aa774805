# The capability table, usage, push, the image clipboard and the host alarm channel.
dorvo_add_test(prefs_device_hooks_test SOURCES app/platform/caps_test.cpp app/fake_host.h LIBS App)

# The server settings document against the fixture server and a fake host on a messenger pair.
dorvo_add_test(prefs_test SOURCES app/prefs/prefs_test.cpp app/prefs/fake_host.h LIBS App)
# The capability table, usage, push, the image clipboard and the host alarm channel.
dorvo_add_test(prefs_device_hooks_test SOURCES app/prefs/device_hooks_test.cpp app/prefs/fake_host.h LIBS App)

# The capability table, usage, push, the image clipboard and the host alarm channel.
dorvo_add_test(prefs_device_hooks_test SOURCES app/platform/caps_test.cpp app/fake_host.h LIBS App)
# The desktop camera's photo for the wake-up check.
dorvo_add_test(camera_photo_test SOURCES app/platform/camera_photo_test.cpp LIBS App)
add_dependencies(camera_photo_test AppMedia)

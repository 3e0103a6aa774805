dorvo_add_test(offline_disk_cache_test SOURCES app/offline/disk_cache_test.cpp LIBS App)

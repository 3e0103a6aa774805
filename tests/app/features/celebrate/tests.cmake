# The celebration card and its history, and the content-watcher notice.
dorvo_add_test(celebrations_test SOURCES app/features/celebrate/celebrations_test.cpp LIBS App)
dorvo_add_test(celebration_card_test SOURCES app/features/celebrate/celebration_card_test.cpp LIBS App)
dorvo_add_test(watcher_nudge_test SOURCES app/features/celebrate/watcher_nudge_test.cpp app/fake_host.h LIBS App)
dorvo_add_test(celebrations_demo_test SOURCES app/features/celebrate/demo_celebrations_test.cpp LIBS App)

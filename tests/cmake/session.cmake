# The account session, start-up and the root view, against a fake "keva/sovel" host.
dorvo_add_test(session_test SOURCES app/session/sovel_session_test.cpp app/session/fake_sovel_host.h app/session/wait_task.h LIBS App)
dorvo_add_test(session_startup_test SOURCES app/session/startup_test.cpp app/session/fake_sovel_host.h app/session/wait_task.h LIBS App)
# Start-up with the real store; skips without a Secret Service (scripts/with-keyring starts one).
dorvo_add_test(session_startup_vault_test SOURCES app/session/startup_e2e_test.cpp app/session/wait_task.h LIBS App DorvoHost)

# The host's secure store over a real Secret Service; skips without one.
dorvo_add_test(host_vault_test SOURCES host/vault_test.cpp LIBS DorvoHost)
# The same store where no session bus exists: the memory-only path.
dorvo_add_test(host_vault_memory_test SOURCES host/vault_test.cpp LIBS DorvoHost
    ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/dorvo-no-bus")

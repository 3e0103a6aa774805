target_sources(DorvoHost PRIVATE
    sovel_vault.h sovel_vault.cpp
    keychain_thread.h keychain_thread.cpp
)

target_sources(DorvoHost PRIVATE
    sovel_vault.h sovel_vault.cpp
)

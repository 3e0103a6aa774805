# The workspace: the sections screen, a section's page, the notes screen and the workspace note.
target_sources(App PRIVATE
    screens/sections.h screens/sections.cpp
    screens/notes.h screens/notes.cpp
)

# The persona document and language, the JSON and formatting helpers, and the native home blocks.
target_sources(App PRIVATE
    persona.h persona.cpp
    format.h format.cpp
    blocks.h blocks.cpp
    screens/health_block.h screens/health_block.cpp
)

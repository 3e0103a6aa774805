# The wide workspace: sidebar, toolbar, destination search and the pages it makes.
target_sources(App PRIVATE
    sidebar.h sidebar.cpp
    section_search.h section_search.cpp
    shell_pages.h shell_pages.cpp
)

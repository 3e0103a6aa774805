# The study area: the deadlines and classes page, the Today card, and the tiles' seen-state.
target_sources(App PRIVATE
    features/study/study.h features/study/study.cpp
    features/study/study_preview.h features/study/study_preview.cpp
    features/today/tile_seen.h features/today/tile_seen.cpp
)

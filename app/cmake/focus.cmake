# Focus sessions: the store and its send queue, the controller, the card and the start sheet.
target_sources(App PRIVATE
    features/focus/focus_browser.h features/focus/focus_browser.cpp
    features/focus/focus_outbox.h features/focus/focus_outbox.cpp
    features/focus/focus.h features/focus/focus.cpp
    features/focus/focus_card.h features/focus/focus_card.cpp
    features/focus/focus_start.h features/focus/focus_start.cpp
)

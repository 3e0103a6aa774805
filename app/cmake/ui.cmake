# Design tokens, the theme and appearance, and the UI kit.
target_sources(App PRIVATE
    theme.h theme.cpp
    appearance.h appearance.cpp
    api_error.h
    ui/ui_log.h
    ui/tokens.h ui/tokens.cpp
    ui/desktop_settings.h ui/desktop_settings.cpp
    ui/styled_text.h ui/styled_text.cpp
    ui/tap_surface.h ui/tap_surface.cpp
    ui/flow_layout.h ui/flow_layout.cpp
    ui/icons.h ui/icons.cpp
    ui/controls.h ui/controls.cpp
    ui/surfaces.h ui/surfaces.cpp
    ui/layout.h ui/layout.cpp
    ui/states.h ui/states.cpp
    ui/chart.h ui/chart.cpp
    ui/assistant_name.h ui/assistant_name.cpp
)

set(DORVO_ICON_GLYPHS
    brand calendar time chat chats money health study lists settings growth note grid more search panel
    right down edit ring checked stop done close attach sound mute mic improve goal send profile moon)
set(_ui_assets assets/theme/check_light.svg assets/theme/check_dark.svg)
foreach(_glyph IN LISTS DORVO_ICON_GLYPHS)
    list(APPEND _ui_assets assets/icons/${_glyph}.svg)
endforeach()
# ":/assets/icons/<glyph>.svg"
qt_add_resources(App "ui_assets" PREFIX "/" FILES ${_ui_assets})

# Renders every component in both themes into PNG files: kit-gallery <output folder>.
add_executable(kit-gallery ${PROJECT_SOURCE_DIR}/tools/kit_gallery/main.cpp)
target_link_libraries(kit-gallery PRIVATE App)

# Overlays (toasts, confirm, bottom sheets), Markdown and opening links; md4c parses the Markdown.
pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
target_sources(App PRIVATE
    ui/overlays.h ui/overlays.cpp
    ui/rich_text.h ui/rich_text.cpp
    ui/markdown.h ui/markdown.cpp
    platform/links.h platform/links.cpp
)
target_link_libraries(App PRIVATE PkgConfig::MD4C)

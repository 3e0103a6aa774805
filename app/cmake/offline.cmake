target_sources(App PRIVATE
    app_paths.h app_paths.cpp
    offline.h offline.cpp
    file_image.h file_image.cpp
)

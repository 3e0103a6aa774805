target_sources(App PRIVATE
    api_error.h
    api.h api.cpp
    offline_bar.h offline_bar.cpp
)
target_sources(App PRIVATE api_endpoints.cpp)

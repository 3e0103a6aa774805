target_sources(App PRIVATE
    service_origin.h service_origin.cpp
    sovel_session.h sovel_session.cpp
    startup_services.h startup_services.cpp
    brisko_app.h brisko_app.cpp
)

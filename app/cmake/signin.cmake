# The sign-in client, the sign-in screen and the confirmed sign-out.
target_sources(App PRIVATE
    sovel_password_auth.h sovel_password_auth.cpp
    screens/sign_in.h screens/sign_in.cpp
    screens/sign_out.h screens/sign_out.cpp
)

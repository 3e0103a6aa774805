# The sign-in client, the sign-in screen and the sign-out, against the fixture server and a fake store.
set(_signin_support app/signin/signin_host.h app/signin/signin_stage.h)
dorvo_add_test(signin_auth_test SOURCES app/signin/sovel_password_auth_test.cpp ${_signin_support} LIBS App)
dorvo_add_test(signin_screen_test SOURCES app/signin/sign_in_screen_test.cpp ${_signin_support} LIBS App)
dorvo_add_test(signin_sign_out_test SOURCES app/signin/sign_out_test.cpp ${_signin_support} LIBS App)
# The root view against the demo service, typed into as a person would.
dorvo_add_test(signin_e2e_test SOURCES app/signin/sign_in_e2e_test.cpp ${_signin_support} LIBS App)

# dorvo_add_test(name SOURCES a.cpp ... LIBS x y [TIMEOUT s] [GTEST_MAIN|QT_MAIN])
# Every test runs offscreen, under a timeout, with the shared test main unless it brings its own.
function(dorvo_add_test name)
    cmake_parse_arguments(T "NO_MAIN" "TIMEOUT" "SOURCES;LIBS;ENV;ARGS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    # Every test links the same set as DorvoTestPch so the one precompiled header fits them all.
    target_link_libraries(${name} PRIVATE DorvoTestPch ${T_LIBS})
    if(NOT T_NO_MAIN)
        target_link_libraries(${name} PRIVATE DorvoTestMain)
    endif()
    target_precompile_headers(${name} REUSE_FROM DorvoTestPch)
    # Test code is compiled, not optimised: it is most of the build and spends its time waiting.
    target_compile_options(${name} PRIVATE ${DORVO_TEST_OPT})
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;DORVO_TEST=1;${T_ENV}")
endfunction()

function(dorvo_pch target)
    target_precompile_headers(${target} PRIVATE
        <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QJsonObject> <QtCore/QJsonDocument>
        <QtCore/QJsonArray> <QtCore/QDateTime> <QtCore/QPointer> <QtWidgets/QWidget> <functional> <memory>
        <optional> <vector>)
endfunction()

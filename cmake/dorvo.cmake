# dorvo_add_test(name SOURCES a.cpp ... LIBS x y [TIMEOUT s] [GTEST_MAIN|QT_MAIN])
# Every test runs offscreen, under a timeout, with the shared test main unless it brings its own.
function(dorvo_add_test name)
    cmake_parse_arguments(T "NO_MAIN" "TIMEOUT" "SOURCES;LIBS;ENV;ARGS;LABELS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    # Most tests declare no QObject of their own; their empty moc unit would still cost a compile.
    set(needs_moc OFF)
    foreach(source IN LISTS T_SOURCES)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        file(STRINGS "${path}" declares REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
        if(declares)
            set(needs_moc ON)
        endif()
    endforeach()
    set_target_properties(${name} PROPERTIES AUTOMOC ${needs_moc})
    # Every test links the same set as DorvoTestPch so the one precompiled header fits them all.
    target_link_libraries(${name} PRIVATE DorvoTestPch ${T_LIBS})
    if(NOT T_NO_MAIN)
        target_link_libraries(${name} PRIVATE DorvoTestMain)
    endif()
    target_precompile_headers(${name} REUSE_FROM DorvoTestPch)
    # Test code is compiled, not optimised and without debug information: it is most of the build
    # and spends its time waiting.
    target_compile_options(${name} PRIVATE ${DORVO_TEST_OPT})
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;DORVO_TEST=1;${T_ENV}")
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

function(dorvo_pch target)
    target_precompile_headers(${target} PRIVATE
        <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QJsonObject> <QtCore/QJsonDocument>
        <QtCore/QJsonArray> <QtCore/QDateTime> <QtCore/QPointer> <QtWidgets/QWidget> <functional> <memory>
        <optional> <vector>)
endfunction()

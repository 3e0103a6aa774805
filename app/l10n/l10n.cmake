# Included from app/CMakeLists.txt: the generated sources must belong to the directory of App.
# The text tables are data (l10n/tables); l10n_gen turns them into the typed AppLocalizations interface
# and stops the build on a missing key, differing placeholders or a malformed row.
add_executable(l10n_gen ${CMAKE_CURRENT_LIST_DIR}/gen/l10n_gen.cpp)
target_link_libraries(l10n_gen PRIVATE Qt6::Core)
set_target_properties(l10n_gen PROPERTIES AUTOMOC OFF)

set(DORVO_L10N_TABLES ${CMAKE_CURRENT_LIST_DIR}/tables)
set(DORVO_L10N_LANGS de en es ru uk)

# Groups are listed in groups.txt; a new group, file or folder there reruns this configure step so the
# generator's inputs stay complete.
file(STRINGS ${DORVO_L10N_TABLES}/groups.txt _l10n_groups)
set(_l10n_inputs ${DORVO_L10N_TABLES}/groups.txt)
set(_l10n_watch ${DORVO_L10N_TABLES}/groups.txt ${DORVO_L10N_TABLES})
foreach(_group IN LISTS _l10n_groups)
    string(STRIP "${_group}" _group)
    if(_group STREQUAL "" OR _group MATCHES "^#")
        continue()
    endif()
    set(_dir ${DORVO_L10N_TABLES}/${_group})
    if(IS_DIRECTORY ${_dir})
        list(APPEND _l10n_watch ${_dir})
    endif()
    foreach(_file IN LISTS DORVO_L10N_LANGS ITEMS args)
        if(EXISTS ${_dir}/${_file}.json)
            list(APPEND _l10n_inputs ${_dir}/${_file}.json)
        endif()
    endforeach()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_l10n_watch})

set(_l10n_out ${CMAKE_CURRENT_BINARY_DIR}/generated/l10n)
set(_l10n_outputs ${_l10n_out}/app_localizations.h ${_l10n_out}/app_localizations.cpp)
foreach(_lang IN LISTS DORVO_L10N_LANGS)
    list(APPEND _l10n_outputs ${_l10n_out}/app_localizations_${_lang}.cpp)
endforeach()
add_custom_command(OUTPUT ${_l10n_outputs}
    COMMAND l10n_gen --tables ${DORVO_L10N_TABLES} --out ${_l10n_out}
    DEPENDS l10n_gen ${_l10n_inputs}
    COMMENT "Generating the text interface from app/l10n/tables"
    VERBATIM)
set_source_files_properties(${_l10n_outputs} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)

target_sources(App PRIVATE
    ${_l10n_outputs}
    ${CMAKE_CURRENT_LIST_DIR}/l10n_frame.h
    ${CMAKE_CURRENT_LIST_DIR}/l10n.h ${CMAKE_CURRENT_LIST_DIR}/l10n.cpp
)
target_include_directories(App PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)

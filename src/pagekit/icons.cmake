# Copies the program's icons from the Breeze icon theme (Debian package breeze-icon-theme, installed
# by scripts/setup.sh) into ${CVN_ICON_DIR}, one SVG per icon name of the program. icons.txt is the
# one table from the program's icon names to the theme's files; a theme file that is missing is
# skipped here and the program draws a placeholder in its place, so no index moves.
set(CVN_ICON_THEME_DIR "/usr/share/icons/breeze" CACHE PATH "Folder of the Breeze icon theme")
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/icons.txt _icon_lines REGEX "^[A-Za-z0-9_]+=")
set(_icon_outputs)
foreach(_line IN LISTS _icon_lines)
    string(REGEX MATCH "^([A-Za-z0-9_]+)=(.*)$" _m "${_line}")
    set(_name ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" _theme)
    set(_src ${CVN_ICON_THEME_DIR}/${_theme}.svg)
    if(_theme AND EXISTS ${_src})
        set(_dst ${CVN_ICON_DIR}/${_name}.svg)
        add_custom_command(OUTPUT ${_dst}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CVN_ICON_DIR}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_src} ${_dst}
            DEPENDS ${_src} ${CMAKE_CURRENT_SOURCE_DIR}/icons.txt
            VERBATIM)
        list(APPEND _icon_outputs ${_dst})
    elseif(_theme)
        message(STATUS "Icon ${_name}: ${_src} is missing; the program shows a placeholder")
    endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/icons.txt)
add_custom_target(cvn_pagekit_icons ALL DEPENDS ${_icon_outputs})
add_dependencies(cvn_pagekit cvn_pagekit_icons)

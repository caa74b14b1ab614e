include(GoogleTest)

# cvn_folder_library(NAME DEPS...): one static library from every .cpp/.h in the calling folder.
# A folder without sources is a mistake of the tree, never a smaller build.
function(cvn_folder_library name)
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT _srcs)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} holds no source file for ${name}")
    endif()
    add_library(${name} STATIC ${_srcs})
    target_link_libraries(${name} PUBLIC cvn_options ${ARGN})
endfunction()

# cvn_test_folder(NAME [GUI] [USES_DRIVER] DEPS...): one GoogleTest executable from every .cpp in
# the calling folder, each of its tests one ctest entry. A folder that holds a main.cpp brings its
# own main (GUI tests need a QApplication). USES_DRIVER: the tests start cvn-dev, which is then
# built first and found at the path in CVN_DEV_PROGRAM.
function(cvn_test_folder name)
    cmake_parse_arguments(T "GUI;USES_DRIVER" "" "DEPS" ${ARGN})
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT _srcs)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} holds no test source for ${name}")
    endif()
    add_executable(${name} ${_srcs})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
        target_link_libraries(${name} PRIVATE cvn_test_support ${T_DEPS} GTest::gtest GTest::gmock)
    else()
        target_link_libraries(${name} PRIVATE cvn_test_support ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/uQtPrinters.h)
    if(T_USES_DRIVER)
        add_dependencies(${name} cvn-dev)
        target_compile_definitions(${name} PRIVATE CVN_DEV_PROGRAM="$<TARGET_FILE:cvn-dev>")
    endif()
    # The tests of one executable share folders of the user (the demo machine's copy, runtime
    # folders) and run one after another; the executables run side by side. They are listed when
    # ctest runs, under its environment (the sanitizer presets' options).
    gtest_discover_tests(${name}
        TEST_PREFIX "${name}/"
        TEST_LIST ${name}_TESTS
        EXTRA_ARGS --gtest_brief=1
        DISCOVERY_TIMEOUT 120
        DISCOVERY_MODE PRE_TEST
        PROPERTIES TIMEOUT 600 RESOURCE_LOCK ${name})
    # The environment is a list, which the discovery's properties would split: it is set by a
    # script that ctest runs after the discovered tests are known.
    set(_envScript ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
    file(WRITE ${_envScript}
        "foreach(_test IN LISTS ${name}_TESTS)\n"
        "    set_tests_properties(\"\${_test}\" PROPERTIES ENVIRONMENT\n"
        "        \"CVN_SOURCE_DIR=${PROJECT_SOURCE_DIR};CVN_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;QT_QPA_PLATFORM=offscreen\")\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_envScript})
endfunction()

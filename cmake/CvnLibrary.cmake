# cvn_folder_library(NAME DEPS...): one static library from every .cpp/.h in the calling folder.
function(cvn_folder_library name)
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${_srcs})
    target_link_libraries(${name} PUBLIC cvn_options ${ARGN})
endfunction()

# cvn_test_folder(NAME DEPS...): one GoogleTest executable from every .cpp in the calling folder.
# A folder that holds a main.cpp brings its own main (GUI tests need a QApplication).
function(cvn_test_folder name)
    cmake_parse_arguments(T "GUI" "" "DEPS" ${ARGN})
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT _srcs)
        return()
    endif()
    add_executable(${name} ${_srcs})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
        target_link_libraries(${name} PRIVATE cvn_test_support ${T_DEPS} GTest::gtest GTest::gmock)
    else()
        target_link_libraries(${name} PRIVATE cvn_test_support ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/uQtPrinters.h)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "CVN_SOURCE_DIR=${PROJECT_SOURCE_DIR};CVN_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;QT_QPA_PLATFORM=offscreen"
        TIMEOUT 900)
endfunction()

# One target that carries every compile option of the project.
add_library(cvn_options INTERFACE)
target_compile_features(cvn_options INTERFACE cxx_std_20)
target_compile_options(cvn_options INTERFACE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual)
target_compile_definitions(cvn_options INTERFACE
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
    QT_NO_KEYWORDS)
if(CVN_WERROR)
    target_compile_options(cvn_options INTERFACE -Werror)
endif()
target_include_directories(cvn_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

# The version header "CvnVersion.h", made from the project version, for the units from the start-up
# sequence up (the engine passes it on).
configure_file(${PROJECT_SOURCE_DIR}/cmake/CvnVersion.h.in ${PROJECT_BINARY_DIR}/generated/CvnVersion.h @ONLY)
add_library(cvn_version INTERFACE)
target_include_directories(cvn_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

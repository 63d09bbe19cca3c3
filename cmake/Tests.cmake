include(CTest)
find_package(GTest REQUIRED)
include(GoogleTest)

# Shared test support: a process runner, temporary folders and the GoogleTest main that
# sets up the framework once.
file(GLOB INSTALLER_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(installer_test_support STATIC ${INSTALLER_TEST_SUPPORT})
target_link_libraries(installer_test_support PUBLIC installer_core installer_packer GTest::gtest)
target_compile_definitions(installer_test_support PRIVATE
    INSTALLER_EXE="$<TARGET_FILE:ombrix-installer>"
    PACKER_EXE="$<TARGET_FILE:ombrix-pack>")
add_dependencies(installer_test_support ombrix-installer ombrix-pack)

# Table tests are named after their rows (a PrintTo per row type); NO_PRETTY_VALUES keeps
# GoogleTest's "# GetParam() = ..." comment out of CTest's names.

# Unit tests: the program's classes in this process, with real files and real zstd frames.
file(GLOB INSTALLER_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(installer_tests ${INSTALLER_UNIT_TESTS})
target_link_libraries(installer_tests PRIVATE installer_test_support)
gtest_discover_tests(installer_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 300)

# Process tests start the real executable. It is single-instance (a lock file in /var/tmp),
# so these never run in parallel with each other.
file(GLOB INSTALLER_PROCESS_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/process/*.cpp)
add_executable(installer_process_tests ${INSTALLER_PROCESS_TESTS})
target_link_libraries(installer_process_tests PRIVATE installer_test_support)
gtest_discover_tests(installer_process_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES RESOURCE_LOCK ombrix_installer_instance TIMEOUT 600)

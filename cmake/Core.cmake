set(INSTALLER_APP_NAME "Ombrix Installer")
set(INSTALLER_APP_VERSION "${PROJECT_VERSION}")

# The JUCE modules are compiled once, into this library. They are linked privately so that
# their sources do not propagate into the executables; the headers and settings that the
# executables need to include the program's own headers are passed on below.
set(INSTALLER_JUCE_MODULES juce_core juce_data_structures juce_events juce_graphics juce_gui_basics)

add_library(installer_core STATIC)
file(GLOB INSTALLER_CORE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/app/*.cpp
    ${CMAKE_SOURCE_DIR}/payload/*.cpp
    ${CMAKE_SOURCE_DIR}/install/*.cpp
    ${CMAKE_SOURCE_DIR}/wizard/*.cpp)
list(REMOVE_ITEM INSTALLER_CORE_SOURCES ${CMAKE_SOURCE_DIR}/app/Main.cpp)
target_sources(installer_core PRIVATE ${INSTALLER_CORE_SOURCES})
target_include_directories(installer_core PUBLIC ${CMAKE_SOURCE_DIR} ${ZSTD_INCLUDE_DIR})

set(INSTALLER_JUCE_DEFINITIONS
    JUCE_STANDALONE_APPLICATION=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_LOG_ASSERTIONS=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_APPLICATION_NAME_STRING="${INSTALLER_APP_NAME}"
    JUCE_APPLICATION_VERSION_STRING="${INSTALLER_APP_VERSION}"
    INSTALLER_APP_NAME="${INSTALLER_APP_NAME}"
    INSTALLER_APP_VERSION="${INSTALLER_APP_VERSION}")
foreach(module ${INSTALLER_JUCE_MODULES})
    list(APPEND INSTALLER_JUCE_DEFINITIONS JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_definitions(installer_core PUBLIC ${INSTALLER_JUCE_DEFINITIONS})
target_include_directories(installer_core PUBLIC
    $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>)

list(TRANSFORM INSTALLER_JUCE_MODULES PREPEND juce:: OUTPUT_VARIABLE INSTALLER_JUCE_TARGETS)
target_link_libraries(installer_core
    PRIVATE ${INSTALLER_JUCE_TARGETS} juce::juce_recommended_config_flags juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PUBLIC installer_resources ${ZSTD_LIBRARY} installer_warnings)
set_target_properties(installer_core PROPERTIES POSITION_INDEPENDENT_CODE ON)

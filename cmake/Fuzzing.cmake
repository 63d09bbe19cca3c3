# libFuzzer targets for the manifest reader and the installer container loader. They need
# clang's fuzzer runtime, so they exist only when the C++ compiler is clang (tools/fuzz.sh).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
endif()

set(INSTALLER_FUZZ_FLAGS
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(INSTALLER_FUZZ_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_USE_CURL=0
    JUCE_LOG_ASSERTIONS=1)

# juce_core alone, instrumented, in a library of its own: installer_core would pull in the
# GUI modules, which the targets do not need.
add_library(installer_fuzz_juce STATIC)
target_link_libraries(installer_fuzz_juce PRIVATE juce::juce_core)
target_compile_definitions(installer_fuzz_juce PUBLIC ${INSTALLER_FUZZ_JUCE_DEFINITIONS})
target_include_directories(installer_fuzz_juce PUBLIC $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(installer_fuzz_juce PRIVATE ${INSTALLER_FUZZ_FLAGS})
target_link_options(installer_fuzz_juce PUBLIC -fsanitize=address,undefined)
target_link_libraries(installer_fuzz_juce PUBLIC rt dl pthread)

# The payload code with every check.
file(GLOB INSTALLER_FUZZ_PAYLOAD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/payload/*.cpp)
add_library(installer_fuzz_payload STATIC ${INSTALLER_FUZZ_PAYLOAD_SOURCES})
target_include_directories(installer_fuzz_payload PUBLIC ${CMAKE_SOURCE_DIR} ${ZSTD_INCLUDE_DIR})
target_compile_options(installer_fuzz_payload PUBLIC ${INSTALLER_FUZZ_FLAGS})
target_link_libraries(installer_fuzz_payload PUBLIC installer_fuzz_juce ${ZSTD_LIBRARY} installer_warnings)

foreach(fuzzer ManifestParseFuzz EmbeddedLoadFuzz)
    add_executable(${fuzzer} ${CMAKE_SOURCE_DIR}/tests/fuzz/${fuzzer}.cpp)
    target_link_libraries(${fuzzer} PRIVATE installer_fuzz_payload)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
endforeach()

# The packer: a plain C++ library (std::filesystem and libzstd's compressor) that the
# command-line tool and the tests share.
file(GLOB INSTALLER_PACKER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
list(FILTER INSTALLER_PACKER_SOURCES EXCLUDE REGEX ".*Main\\.cpp$")
add_library(installer_packer STATIC ${INSTALLER_PACKER_SOURCES})
target_include_directories(installer_packer PUBLIC ${CMAKE_SOURCE_DIR} ${ZSTD_INCLUDE_DIR})
target_link_libraries(installer_packer PUBLIC ${ZSTD_LIBRARY} installer_warnings)

add_executable(ombrix-pack ${CMAKE_SOURCE_DIR}/tools/PackerMain.cpp)
target_link_libraries(ombrix-pack PRIVATE installer_packer)

# The sample product: a tiny plug-in library and application, laid out as a staging folder
# and packed into build/sample/payload/ (a payload folder) and build/sample/ombrix-installer-sample
# (the installer with the payload appended), for trying the installer by hand (tools/run.sh).
set(SAMPLE_DIR ${CMAKE_BINARY_DIR}/sample)

add_library(ombrix_sample_plugin SHARED ${CMAKE_SOURCE_DIR}/tools/sample/SamplePlugin.cpp)
add_executable(ombrix_sample_app ${CMAKE_SOURCE_DIR}/tools/sample/SampleApp.cpp)
foreach(target ombrix_sample_plugin ombrix_sample_app)
    target_compile_definitions(${target} PRIVATE OMBRIX_SAMPLE_VERSION="${PROJECT_VERSION}")
    target_link_libraries(${target} PRIVATE installer_warnings)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME Ombrix
        LIBRARY_OUTPUT_DIRECTORY ${SAMPLE_DIR}/bin
        RUNTIME_OUTPUT_DIRECTORY ${SAMPLE_DIR}/bin)
endforeach()
set_target_properties(ombrix_sample_plugin PROPERTIES PREFIX "")

add_custom_command(
    OUTPUT ${SAMPLE_DIR}/staging.stamp
    COMMAND ${CMAKE_SOURCE_DIR}/tools/sample/make-tree.sh ${SAMPLE_DIR}/staging
            $<TARGET_FILE:ombrix_sample_plugin> $<TARGET_FILE:ombrix_sample_app>
    COMMAND ${CMAKE_COMMAND} -E touch ${SAMPLE_DIR}/staging.stamp
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/sample/make-tree.sh ombrix_sample_plugin ombrix_sample_app
    COMMENT "Laying out the sample product"
    VERBATIM)

add_custom_command(
    OUTPUT ${SAMPLE_DIR}/payload/manifest.json ${SAMPLE_DIR}/payload/payload.zst
           ${SAMPLE_DIR}/ombrix-installer-sample
    COMMAND ombrix-pack --version ${PROJECT_VERSION} ${SAMPLE_DIR}/staging ${SAMPLE_DIR}/payload
    COMMAND ombrix-pack --version ${PROJECT_VERSION} --installer $<TARGET_FILE:ombrix-installer>
            ${SAMPLE_DIR}/staging ${SAMPLE_DIR}/ombrix-installer-sample
    DEPENDS ${SAMPLE_DIR}/staging.stamp ombrix-pack ombrix-installer
    COMMENT "Packing the sample installer"
    VERBATIM)

add_custom_target(sample-installer ALL
    DEPENDS ${SAMPLE_DIR}/payload/manifest.json ${SAMPLE_DIR}/ombrix-installer-sample)

# The packer: a plain C++ library (std::filesystem and libzstd's compressor) that the
# command-line tool and the tests share.
file(GLOB INSTALLER_PACKER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
list(FILTER INSTALLER_PACKER_SOURCES EXCLUDE REGEX ".*Main\\.cpp$")
add_library(installer_packer STATIC ${INSTALLER_PACKER_SOURCES})
target_include_directories(installer_packer PUBLIC ${CMAKE_SOURCE_DIR} ${ZSTD_INCLUDE_DIR})
target_link_libraries(installer_packer PUBLIC ${ZSTD_LIBRARY} installer_warnings)

add_executable(ombrix-pack ${CMAKE_SOURCE_DIR}/tools/PackerMain.cpp)
target_link_libraries(ombrix-pack PRIVATE installer_packer)

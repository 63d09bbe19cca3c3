add_executable(zstd-reader-bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/ZstdReaderBench.cpp)
target_link_libraries(zstd-reader-bench PRIVATE installer_core)

add_executable(ombrix-installer ${CMAKE_SOURCE_DIR}/app/Main.cpp)
target_link_libraries(ombrix-installer PRIVATE installer_core)

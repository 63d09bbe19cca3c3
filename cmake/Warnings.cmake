add_library(installer_warnings INTERFACE)
target_compile_options(installer_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)

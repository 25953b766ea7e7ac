# Warnings as errors for the project's own targets only; GoogleTest is not built with them.
add_library(sequr_warnings INTERFACE)
target_compile_options(sequr_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  -Wimplicit-fallthrough -Werror)

# Warnings for the project's own targets only; GoogleTest is not built with them. As
# errors with SEQUR_WERROR.
add_library(sequr_warnings INTERFACE)
target_compile_options(sequr_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  -Wimplicit-fallthrough)
if(SEQUR_WERROR)
  target_compile_options(sequr_warnings INTERFACE -Werror)
endif()

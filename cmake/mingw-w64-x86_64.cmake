# Cross build for 64-bit Windows with MinGW-w64 (the posix threads variant of Debian's
# g++-mingw-w64-x86-64 and mingw-w64 packages). The runtime is linked statically, so
# sequr.exe and the test programs need no DLL beside them. Programs built here run under
# Wine: CMAKE_CROSSCOMPILING_EMULATOR lets ctest and the test discovery start them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SEQUR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SEQUR_MINGW_TRIPLE}-gcc-posix)  # GoogleTest's project enables C
set(CMAKE_CXX_COMPILER ${SEQUR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SEQUR_MINGW_TRIPLE}-windres)

# Headers and libraries from the MinGW-w64 tree only; programs (Python, Wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SEQUR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into each executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine without a display, a prompt or a log: its own prefix in the build tree (made by
# the first program started, or beforehand by scripts/test-windows), no debug channels,
# and the .NET and HTML engines (whose installers would ask) switched off.
find_program(SEQUR_WINE wine)
if(SEQUR_WINE)
  set(SEQUR_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
      "Wine prefix the cross-built programs run in")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=${SEQUR_WINEPREFIX} WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= ${SEQUR_WINE})
endif()

# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX
# threads flavour, which has std::thread). The libraries the build uses are
# the static ones ./build-windows.sh builds into PARLANDA_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

if(NOT PARLANDA_WINDOWS_DEPS)
  set(PARLANDA_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps")
endif()
get_filename_component(PARLANDA_WINDOWS_DEPS "${PARLANDA_WINDOWS_DEPS}" ABSOLUTE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PARLANDA_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${triple} "${PARLANDA_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the cross-built libraries' files.
set(ENV{PKG_CONFIG_LIBDIR} "${PARLANDA_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs that stand alone: no libstdc++, libgcc or winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(PARLANDA_WINE wine)
if(PARLANDA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PARLANDA_WINE})
endif()

# Cross build for Windows x64 with Debian's mingw-w64 (GCC, POSIX threads model).
# The libraries built by scripts/windows/deps are passed in as KASANEMI_WINDOWS_DEPS, a CMake
# file that lists their install prefixes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KASANEMI_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KASANEMI_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KASANEMI_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KASANEMI_MINGW_TRIPLE}-windres)

# Try-compile projects re-read this file without the cache, so the dependency list travels
# through the environment.
if(KASANEMI_WINDOWS_DEPS)
  set(ENV{KASANEMI_WINDOWS_DEPS} "${KASANEMI_WINDOWS_DEPS}")
elseif(DEFINED ENV{KASANEMI_WINDOWS_DEPS})
  set(KASANEMI_WINDOWS_DEPS "$ENV{KASANEMI_WINDOWS_DEPS}")
endif()
set(KASANEMI_WINDOWS_PREFIXES "")
if(KASANEMI_WINDOWS_DEPS AND EXISTS "${KASANEMI_WINDOWS_DEPS}")
  include("${KASANEMI_WINDOWS_DEPS}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${KASANEMI_MINGW_TRIPLE} ${KASANEMI_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: a program that needs no MinGW DLL beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# The host's pkg-config would hand Linux libraries to the cross build: it sees only the
# Windows dependencies' own .pc files.
set(pkg_config_dirs "")
foreach(prefix IN LISTS KASANEMI_WINDOWS_PREFIXES)
  if(EXISTS "${prefix}/lib/pkgconfig")
    list(APPEND pkg_config_dirs "${prefix}/lib/pkgconfig")
  endif()
endforeach()
string(REPLACE ";" ":" pkg_config_dirs "${pkg_config_dirs}")
if(pkg_config_dirs STREQUAL "")
  set(pkg_config_dirs "/nonexistent")
endif()
set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# libstdc++, libgcc and winpthread linked in, so the executables start on a bare Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the Windows executables through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-exec")

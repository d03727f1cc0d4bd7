# Cross-build for 64-bit Windows with Debian's MinGW-w64 toolchain (the posix
# thread model, for std::thread). Libraries built for Windows by
# scripts/windows-deps.sh live under ORVN_WIN_DEPS (their headers, import
# libraries, DLLs and pkg-config files); the toolchain's own sysroot holds
# zlib and libgcrypt from Debian's mingw packages.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVN_MINGW_TRIPLET}-windres)

# -DORVN_WIN_DEPS=... or the environment variable of that name; passed on
# through the environment to CMake's own test builds.
if(NOT ORVN_WIN_DEPS)
  set(ORVN_WIN_DEPS "$ENV{ORVN_WIN_DEPS}")
endif()
if(NOT ORVN_WIN_DEPS)
  message(FATAL_ERROR "ORVN_WIN_DEPS must name the libraries built by scripts/windows-deps.sh")
endif()
set(ENV{ORVN_WIN_DEPS} "${ORVN_WIN_DEPS}")
set(CMAKE_FIND_ROOT_PATH /usr/${ORVN_MINGW_TRIPLET} ${ORVN_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at the Windows libraries, never at the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${ORVN_WIN_DEPS}/lib/pkgconfig:/usr/${ORVN_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model),
# run under wine: cmake --preset win32 (see docs/windows.md).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CELLSIFT_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${CELLSIFT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CELLSIFT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CELLSIFT_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${CELLSIFT_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${CELLSIFT_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${CELLSIFT_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${CELLSIFT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The plug-in (the one MODULE) links the compiler runtime (libgcc, libstdc++,
# winpthread) statically: it imports nothing but the host's DLLs and Windows'
# own. It has its own unwinder then, so no C++ exception may leave it; the host
# raises its errors with longjmp, which needs no unwinder and crosses DLLs.
# The host side (libvx, libvok, the command, the tests) uses the runtime DLLs,
# which cmake/win32-runtime.cmake copies beside them: one shared unwinder, so
# the stand-in host's C++ exceptions reach their callers as on Linux.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and tools run under wine, through a wrapper that gives each build
# folder its own wine prefix and keeps wine's server alive between runs.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --prefix=${CMAKE_BINARY_DIR}/wineprefix)

# pkg-config must not offer the build machine's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${CELLSIFT_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

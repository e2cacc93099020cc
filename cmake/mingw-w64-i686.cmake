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

# Every module links the compiler runtime (libgcc, libstdc++, winpthread)
# statically, so none of them imports a runtime DLL and the build folder runs
# as it stands. Each DLL then has its own unwinder: a C++ exception must not
# leave the module that threw it. The host raises its errors with longjmp,
# which needs no unwinder and crosses DLLs in this setup.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and tools run under wine, through a wrapper that gives each build
# folder its own wine prefix and keeps wine's server alive between runs.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --prefix=${CMAKE_BINARY_DIR}/wineprefix)

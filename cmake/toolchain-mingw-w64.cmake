# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain.
#   cmake -S wintest -B build/windows-cross -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
# The "posix" thread variant of the compilers is preferred: the "win32" one has
# no std::thread / std::mutex in GCC 12's libstdc++.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEPHRA_MINGW_TRIPLE x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${ZEPHRA_MINGW_TRIPLE}-gcc-posix ${ZEPHRA_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZEPHRA_MINGW_TRIPLE}-g++-posix ${ZEPHRA_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZEPHRA_MINGW_TRIPLE}-windres)

# Look for headers and libraries of the target only, never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${ZEPHRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static executables: nothing of the MinGW runtime (libstdc++, libgcc,
# winpthread) has to be shipped beside them, or found by Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

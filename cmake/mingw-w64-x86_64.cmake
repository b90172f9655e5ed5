# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# so std::thread and std::mutex work through winpthreads). Everything is
# linked statically: a program that needs libstdc++ or winpthread DLLs
# beside it starts on no machine that lacks them, and under wine it exits
# silently with status 53.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VF_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VF_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VF_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VF_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest (and gtest's test discovery) run the programs through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# The platform files include windows.h lean and without the min/max macros
# (libstdc++ defines NOMINMAX 1 itself; the same value keeps it quiet).
set(CMAKE_C_FLAGS_INIT "-DWIN32_LEAN_AND_MEAN -DNOMINMAX=1")
set(CMAKE_CXX_FLAGS_INIT "-DWIN32_LEAN_AND_MEAN -DNOMINMAX=1")

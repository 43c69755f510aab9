# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the -posix thread model, which
# GoogleTest needs for std::mutex) and runs what it builds under Wine.
#   cmake -S . -B build-win -G Ninja --toolchain cmake/mingw-w64.cmake -DRK50_GUI=OFF
# With the windows, against the Qt that scripts/build-qt-windows.sh makes (QT is its folder):
#   cmake -S . -B build-win-gui -G Ninja --toolchain QT/lib/cmake/Qt6/qt.toolchain.cmake \
#     -DQT_CHAINLOAD_TOOLCHAIN_FILE=$PWD/cmake/mingw-w64.cmake -DRK50_MINGW_SHARED_RUNTIME=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RK50_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${RK50_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RK50_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RK50_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RK50_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the executables need nothing but the system's own DLLs. Built against our Qt
# (scripts/build-qt-windows.sh, chain-loaded by its qt.toolchain.cmake) they use the C++
# run-time DLLs as Qt's DLLs do: two run-times in one process would not share their heaps and
# exceptions.
option(RK50_MINGW_SHARED_RUNTIME "Link the MinGW run-time as DLLs, as the Qt DLLs do" OFF)
if(NOT RK50_MINGW_SHARED_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Tests (and GoogleTest's discovery) run under Wine, in a prefix of the build folder's own so a
# user's ~/.wine is never touched. The prefix has to be made before the first run (see
# scripts/test-windows.sh): Wine's helper processes would otherwise hold the build's pipes.
find_program(RK50_WINE NAMES wine wine64 REQUIRED)
set(RK50_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${RK50_WINEPREFIX} WINEDEBUG=-all ${RK50_WINE})

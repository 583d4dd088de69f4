# The Windows edition, cross-built on Debian with MinGW-w64 for 64-bit
# Windows. The compiler's posix thread flavour is the one with std::thread
# and std::mutex; the programs are linked static so that they need no
# MinGW run-time DLL beside them (libwinpthread-1.dll, libstdc++-6.dll),
# on a sysop's machine or under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVANTI_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVANTI_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVANTI_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVANTI_MINGW}-windres)

# Libraries and headers of the target only; the build's own tools are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${MORVANTI_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only at the target's modules, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Programs built for Windows run on this host under Wine, in a prefix of
# the build's own (see tools/wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/wine-run
                                  ${CMAKE_BINARY_DIR}/wine-prefix)

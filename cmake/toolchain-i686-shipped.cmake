# i686 MinGW-w64 with the win32-thread runtime: the shipped 32-bit library and its
# companions. The posix-thread runtime would link a thread library that imports
# functions NT 4 and the older consumer platform lack (scripts/check-dll watches this).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(GFXINV_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${GFXINV_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${GFXINV_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${GFXINV_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${GFXINV_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

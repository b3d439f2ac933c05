# Cross build of the 32-bit Windows library with the mingw-w64 i686 toolchain.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KORVELIN_MINGW_PREFIX i686-w64-mingw32)
set(KORVELIN_WINE_RUN_ARGS "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

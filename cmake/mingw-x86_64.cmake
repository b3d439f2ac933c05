# Cross build of the 64-bit Windows library with the mingw-w64 x86-64 toolchain.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVELIN_MINGW_PREFIX x86_64-w64-mingw32)
# The 64-bit programs run on Wine's 64-bit loader, in a 64-bit prefix.
set(KORVELIN_WINE_RUN_ARGS --64)
# Windows keeps the stack 16-byte aligned; GCC does not realign it for 32-byte
# vectors. Debian's mingw-w64 compiler writes every AVX move as an unaligned one for
# that reason (the AVX2 kernel's spills are safe); another compiler would need the
# assembler's -muse-unaligned-vector-move.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# What both Windows cross builds share; mingw-i686.cmake and mingw-x86_64.cmake set
# CMAKE_SYSTEM_PROCESSOR, KORVELIN_MINGW_PREFIX and the emulator's arguments first.
# The posix variant of the compiler is the one whose C++ library has std::thread,
# std::mutex and std::recursive_mutex (on winpthreads, linked in statically).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KORVELIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVELIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVELIN_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${KORVELIN_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the cross toolchain")

set(CMAKE_FIND_ROOT_PATH /usr/${KORVELIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# An optimised build with warnings as errors meets two of GCC 12's optimiser-driven
# diagnostics: overlaps inside the C++ library's own string code that cannot happen
# (-Wrestrict, off here), and intended cuts of zero-terminated copies
# (-Wstringop-truncation, a warning here as in the native release build).
set(korvelin_mingw_flags "-Wno-restrict -Wno-error=stringop-truncation")
set(CMAKE_C_FLAGS_INIT "${korvelin_mingw_flags}")
set(CMAKE_CXX_FLAGS_INIT "${korvelin_mingw_flags}")

# Every program carries its runtime (C++ library, libgcc, winpthreads), so that Wine
# needs nothing beside the Windows system libraries; the plug-in's own link says the same.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
# The linker writes no time into a file, so the same sources give the same library
# byte for byte (and the release packages the same checksums).
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")

# The test programs run under Wine; ctest and test discovery start them through it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${KORVELIN_WINE_RUN_ARGS})

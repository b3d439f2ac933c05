# What each part of the build needs from the system, looked up before any part
# is configured, so that one message names every missing package at once.
#
# The plug-in's own needs are required. An optional part whose packages are
# missing is skipped with that message, unless KORVELIN_REQUIRE_ALL asks for
# every part that is switched on (the presets do: a test run that built no
# tests must fail, not pass). tools/setup.sh installs each set of packages:
# "tools/setup.sh ship" those of the plug-in and the render tool, plain
# "tools/setup.sh" everything.
#
# Sets KORVELIN_STB_INCLUDE_DIR (the folder of stb_truetype.h),
# KORVELIN_LV2_INCLUDE_DIR and KORVELIN_RENDER (whether the render tool is
# built), and switches KORVELIN_TESTS, KORVELIN_BENCH and KORVELIN_LV2 off for
# this configure when skipped.

option(KORVELIN_REQUIRE_ALL "Fail, instead of skipping a part, when a package is missing" OFF)
option(KORVELIN_LV2 "Build the LV2 bundle (Linux)" ON)

set(korvelin_missing_plugin "")
set(korvelin_missing_render "")
set(korvelin_missing_tests "")
set(korvelin_missing_bench "")
set(korvelin_missing_lv2 "")

find_package(PkgConfig QUIET)

# The plug-in: the font rasteriser (one header of stb) and, on Linux, X11 for its window.
if(PKG_CONFIG_FOUND)
  pkg_check_modules(STB QUIET stb)
  if(STB_FOUND)
    # Only the host's package has it; a cross build takes that one header too.
    find_path(KORVELIN_STB_INCLUDE_DIR stb_truetype.h PATHS ${STB_INCLUDEDIR} ${STB_INCLUDE_DIRS}
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  endif()
else()
  list(APPEND korvelin_missing_plugin pkgconf)
endif()
if(NOT KORVELIN_STB_INCLUDE_DIR)
  list(APPEND korvelin_missing_plugin libstb-dev)
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_package(X11 QUIET)
  if(NOT X11_FOUND)
    list(APPEND korvelin_missing_plugin libx11-dev)
  endif()
endif()

# The render tool (not on Windows): sound files through libsndfile, rate
# conversion through libsoxr, the log-frequency spectrogram's FFT through FFTW.
set(KORVELIN_RENDER OFF)
if(NOT WIN32)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
    pkg_check_modules(SOXR QUIET IMPORTED_TARGET soxr)
    pkg_check_modules(FFTW QUIET IMPORTED_TARGET fftw3f)
  else()
    list(APPEND korvelin_missing_render pkgconf)
  endif()
  if(NOT SNDFILE_FOUND)
    list(APPEND korvelin_missing_render libsndfile1-dev)
  endif()
  if(NOT SOXR_FOUND)
    list(APPEND korvelin_missing_render libsoxr-dev)
  endif()
  if(NOT FFTW_FOUND)
    list(APPEND korvelin_missing_render libfftw3-dev)
  endif()
  if(NOT korvelin_missing_render)
    set(KORVELIN_RENDER ON)
  endif()
endif()

# The LV2 bundle (Linux): the format's headers.
if(KORVELIN_LV2 AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_path(KORVELIN_LV2_INCLUDE_DIR lv2/core/lv2.h)
  if(NOT KORVELIN_LV2_INCLUDE_DIR)
    list(APPEND korvelin_missing_lv2 lv2-dev)
  endif()
else()
  set(KORVELIN_LV2 OFF)
endif()

# The tests. A cross build compiles GoogleTest from Debian's sources instead (tests/CMakeLists.txt).
if(KORVELIN_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    list(APPEND korvelin_missing_tests libgtest-dev libgmock-dev)
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The editor's window test: a real X server, its resource counts, PNG pictures.
    if(NOT X11_XRes_FOUND)
      list(APPEND korvelin_missing_tests libxres-dev)
    endif()
    find_package(PNG QUIET)
    if(NOT PNG_FOUND)
      list(APPEND korvelin_missing_tests libpng-dev)
    endif()
  endif()
endif()

# The benchmarks.
if(KORVELIN_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    list(APPEND korvelin_missing_bench libbenchmark-dev)
  endif()
endif()

set(korvelin_report "")
set(korvelin_skipped "")
foreach(part plugin render lv2 tests bench)
  if(korvelin_missing_${part})
    list(REMOVE_DUPLICATES korvelin_missing_${part})
    list(JOIN korvelin_missing_${part} " " packages)
    string(APPEND korvelin_report "\n  ${part}: ${packages}")
    if(NOT part STREQUAL "plugin")
      list(APPEND korvelin_skipped ${part})
    endif()
  endif()
endforeach()
if(korvelin_missing_plugin OR (KORVELIN_REQUIRE_ALL AND korvelin_report))
  message(FATAL_ERROR "Missing Debian packages, by part of the build:${korvelin_report}\n"
    "tools/setup.sh installs them (tools/setup.sh ship: the plug-in and the render tool only).")
elseif(korvelin_report)
  list(JOIN korvelin_skipped ", " skipped)
  message(WARNING "Skipping ${skipped}; missing Debian packages, by part:${korvelin_report}\n"
    "tools/setup.sh installs them.")
  if(korvelin_missing_tests)
    set(KORVELIN_TESTS OFF)
  endif()
  if(korvelin_missing_bench)
    set(KORVELIN_BENCH OFF)
  endif()
  if(korvelin_missing_lv2)
    set(KORVELIN_LV2 OFF)
  endif()
endif()

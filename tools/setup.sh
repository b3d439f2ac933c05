#!/usr/bin/env bash
# Installs what building and testing Korvelin needs on a Debian machine.
# Idempotent and quiet when everything is already present.
#
#   tools/setup.sh ship   what builds the plug-in and the render tool (cmake --preset ship)
#   tools/setup.sh demo   that, and what draws the demo's pictures (tools/demo.sh)
#   tools/setup.sh        everything: every build, test and check (tools/test.sh)
set -euo pipefail

profile=${1:-all}

# The plug-in and the render tool.
ship=(
  build-essential cmake ninja-build g++
  # the editor's X11 window and its font rasteriser (found through pkg-config)
  libx11-dev libstb-dev pkgconf
  # the render tool reads and writes sound files, resamples its input to the
  # render rate and takes the log-frequency spectrogram's FFT
  libsndfile1-dev libsoxr-dev libfftw3-dev
)
# The render tool draws spectrograms with sox and waveforms with gnuplot.
pictures=(sox gnuplot-nox)
# Everything else the checks use.
checks=(
  clang
  # the formatting check of the test command
  clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  locales valgrind
  # sanitizer builds and fuzzing: clang's runtimes, and clang 22 for the realtime checks
  libclang-rt-14-dev clang-22 libclang-rt-22-dev
  # the symboliser that names the realtime checker's stack frames
  llvm
  # the performance peer, and the instruction counts
  faust
  # the render tests check vst-render's JSON against its schemas
  python3-jsonschema
  # third-party plug-ins the render tool is proven against
  zam-plugins lsp-plugins-vst dragonfly-reverb-vst
  # the editor's tests: a real X server, PNG pictures of what it showed
  xvfb xauth libpng-dev
  # counting the X server's resources per client in the editor lifecycle test
  libxres-dev
  # the editor's X server tests move the pointer and hold its buttons as a user does
  libxtst-dev
  # the LV2 bundle: the format's headers and schemas, and the hosts and tools its tests
  # run (serdi and sord_validate for the Turtle, lilv's lv2info, lv2file, jalv on JACK)
  lv2-dev serdi sordi lilv-utils lv2file jalv jackd2
  # the LV2 bundle and Korvelin.so in Ardour 7, run headless by ardour7-lua on its
  # dummy backend
  ardour
  # the 32-bit Korvelin.dll in LMMS, whose i386 build runs 32-bit Windows effects
  # under Wine through its VST server (the amd64 build has no VST host); it
  # installs beside the amd64 packages here
  lmms:i386 lmms-vst-server:i386
  # the 32-bit and 64-bit Windows libraries, built with mingw-w64 and tested under
  # Wine (wine32 runs the 32-bit programs, wine64 the 64-bit ones); `file` names a
  # library's kind in the check of its file
  mingw-w64 wine wine32:i386 wine64 file
  # the release packages: a zip archive for Windows, and its test unpacks it
  zip unzip
  # the release packages' user's guide: its HTML page is made from its Markdown
  python3-markdown
)

case "$profile" in
  ship) packages=("${ship[@]}") ;;
  demo) packages=("${ship[@]}" "${pictures[@]}") ;;
  all) packages=("${ship[@]}" "${pictures[@]}" "${checks[@]}") ;;
  *)
    echo "usage: tools/setup.sh [ship|demo]" >&2
    exit 2
    ;;
esac

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# wine32 and LMMS's VST host are i386 packages.
if [ "$profile" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A decimal-comma locale, so the tests can prove numbers are read the same everywhere.
if [ "$profile" = all ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || \
    echo "setup: could not generate de_DE.UTF-8; the locale test will be skipped"
fi

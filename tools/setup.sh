#!/usr/bin/env bash
# Installs what building and testing Korvelin needs on a Debian machine.
# Idempotent and quiet when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build g++ clang
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  locales valgrind
  # sanitizer builds and fuzzing: clang's runtimes, and clang 22 for the realtime checks
  libclang-rt-14-dev clang-22 libclang-rt-22-dev
  # the symboliser that names the realtime checker's stack frames
  llvm
  # the performance peer, and the instruction counts
  faust
  # the render tool: audio files, pictures
  libsndfile1-dev pkgconf sox gnuplot-nox
  # the render tool: resampling the input to the render rate, the log-frequency spectrogram's FFT
  libsoxr-dev libfftw3-dev
  # the render tests check vst-render's JSON against its schemas
  python3-jsonschema
  # third-party plug-ins the render tool is proven against
  zam-plugins lsp-plugins-vst dragonfly-reverb-vst
  # the editor: X11 window, font rasteriser, a real X server for its test, PNG pictures
  libx11-dev libstb-dev xvfb xauth libpng-dev
  # counting the X server's resources per client in the editor lifecycle test
  libxres-dev
  # the 32-bit and 64-bit Windows libraries, built with mingw-w64 and tested under
  # Wine (wine32 runs the 32-bit programs, wine64 the 64-bit ones); `file` names a
  # library's kind in the check of its file
  mingw-w64 wine wine32:i386 wine64 file
  # the release packages: a zip archive for Windows, and its test unpacks it
  zip unzip
)

# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A decimal-comma locale, so the tests can prove numbers are read the same everywhere.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || \
    echo "setup: could not generate de_DE.UTF-8; the locale test will be skipped"
fi

#!/usr/bin/env bash
# Makes the release packages from the sources, one command:
#   korvelin-VERSION-linux-x86_64.tar.gz   vst/Korvelin.so (VST 2), clap/Korvelin.clap,
#                                          lv2/Korvelin.lv2/ (the bundle),
#                                          lv2/korvelin-factory.lv2/ (the factory presets)
#                                          and vst3/Korvelin.vst3/ (the VST 3 bundle), each
#                                          folder named after the one it is copied into
#                                          (~/.vst, ~/.clap, ~/.lv2, ~/.vst3); presets/ (the
#                                          factory bank, its programs and their maps);
#                                          vst-render and vst-render-probe; the user's
#                                          guide (README.md, guide.html and pictures/),
#                                          LICENSE, the licences of what the binaries
#                                          carry, and examples/ (a tuning map, a Scala
#                                          scale and a keyboard mapping)
#   korvelin-VERSION-windows.zip           x86/Korvelin.dll (32-bit hosts),
#                                          x64/Korvelin.dll (64-bit hosts) and
#                                          x64/Korvelin.clap (64-bit CLAP hosts),
#                                          x64/Korvelin.vst3/ (64-bit VST 3 hosts), the
#                                          guide (README.txt, guide.html, pictures/) and
#                                          LICENSE.txt, the licences, presets/ and
#                                          examples/, the texts with Windows line ends
# each with a .sha256 file beside it. VERSION is the project's version in
# CMakeLists.txt. The release build and both Windows builds are built first. The
# same sources give the same archives: names sorted, owners and times fixed (the
# time of the last commit, or SOURCE_DATE_EPOCH).
#   tools/package.sh [OUT_DIR]   (default: build/packages)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-$root/build/packages}
case $out in /*) ;; *) out=$root/$out ;; esac

version=$(sed -n 's/^project(Korvelin VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "package: no version in CMakeLists.txt's project() line" >&2
  exit 1
fi

tools/setup.sh
for tool in tar gzip zip sha256sum /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

# What ships: the release build on Linux (VST 2, CLAP and LV2), and the two
# Windows builds (the 64-bit one also as a CLAP plug-in), on every core unless
# CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target Korvelin korvelin_clap korvelin_lv2 korvelin_vst3 \
  vst-render vst-render-probe
for preset in windows windows64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target Korvelin
done
cmake --build --preset windows64 -j "$jobs" --target korvelin_clap korvelin_vst3

epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)}
stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage"

# Text for Windows: CR LF line ends (the files here are kept with LF).
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }

# The binaries carry the embedded font; the Windows libraries also carry the
# mingw-w64 runtime (startup code, winpthreads), whose notices must go with them.
add_licences() {  # folder windows-or-linux
  mkdir -p "$1/licences"
  if [ "$2" = windows ]; then
    crlf resources/fonts/LICENSE "$1/licences/LiberationSans-font.txt"
    crlf /usr/share/doc/mingw-w64-common/copyright "$1/licences/mingw-w64-runtime.txt"
  else
    cp resources/fonts/LICENSE "$1/licences/LiberationSans-font.txt"
  fi
}

# The tuning files to start from, in both packages: a map and a Scala pair.
examples=(examples/just-intonation.tun examples/just-major.scl examples/white-keys.kbm)
# The factory bank, a file per program and the maps they name; the LV2 presets.
factory=(examples/presets/korvelin-factory.fxb examples/presets/[0-9][0-9]-*.fxp)
factory_maps=(examples/presets/*.tun)
factory_lv2=examples/presets/lv2/korvelin-factory.lv2
# The guide's pictures: what its Markdown links to under pictures/.
pictures=(docs/editor.png)

# The user's guide of a package: its text, its page and the page's pictures.
add_guide() {  # folder linux-or-windows text-name
  tools/make_guide.py "$2" "$stage/guide.txt" "$1/guide.html"
  if [ "$2" = windows ]; then crlf "$stage/guide.txt" "$1/$3"; else cp "$stage/guide.txt" "$1/$3"; fi
  rm "$stage/guide.txt"
  mkdir -p "$1/pictures"
  cp "${pictures[@]}" "$1/pictures/"
}

linux_name=korvelin-$version-linux-x86_64
linux=$stage/$linux_name
mkdir -p "$linux/vst" "$linux/clap" "$linux/lv2/Korvelin.lv2" "$linux/vst3" "$linux/examples" \
  "$linux/presets"
cp build/release/Korvelin.so "$linux/vst/"
cp build/release/Korvelin.clap "$linux/clap/"
# The bundle's files by name: nothing a build folder kept from before.
cp build/release/lv2/Korvelin.lv2/{korvelin.so,korvelin.ttl,manifest.ttl} "$linux/lv2/Korvelin.lv2/"
cp -r "$factory_lv2" "$linux/lv2/"
cp -r build/release/Korvelin.vst3 "$linux/vst3/"
cp build/release/host/render/vst-render build/release/host/render/vst-render-probe "$linux/"
cp LICENSE "$linux/"
cp "${examples[@]}" "$linux/examples/"
cp "${factory[@]}" "${factory_maps[@]}" "$linux/presets/"
add_guide "$linux" linux README.md
add_licences "$linux" linux

windows_name=korvelin-$version-windows
windows=$stage/$windows_name
mkdir -p "$windows/x86" "$windows/x64" "$windows/examples" "$windows/presets"
cp build/windows/Korvelin.dll "$windows/x86/"
cp build/windows64/Korvelin.dll build/windows64/Korvelin.clap "$windows/x64/"
cp -r build/windows64/Korvelin.vst3 "$windows/x64/"
crlf LICENSE "$windows/LICENSE.txt"
for example in "${examples[@]}"; do
  crlf "$example" "$windows/$example"
done
cp "${factory[@]}" "$windows/presets/"
for map in "${factory_maps[@]}"; do
  crlf "$map" "$windows/presets/$(basename "$map")"
done
add_guide "$windows" windows README.txt
add_licences "$windows" windows

find "$stage" -exec touch -h -d "@$epoch" {} +
chmod -R u=rwX,go=rX "$stage"
chmod 755 "$linux/vst/Korvelin.so" "$linux/clap/Korvelin.clap" "$linux/lv2/Korvelin.lv2/korvelin.so" \
  "$linux/vst3/Korvelin.vst3/Contents/x86_64-linux/Korvelin.so" "$linux/vst-render" \
  "$linux/vst-render-probe"

# Each archive is written beside its final name and appears only when complete.
mkdir -p "$out"
tarball=$linux_name.tar.gz
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
  --format=gnu -cf - "$linux_name" | gzip -9 -n >"$out/$tarball.part"
zipfile=$windows_name.zip
rm -f "$out/$zipfile.part"
(cd "$stage" && find "$windows_name" -type f | LC_ALL=C sort |
  TZ=UTC zip -q -X -D -9 "$out/$zipfile.part" -@)
for archive in "$tarball" "$zipfile"; do
  mv "$out/$archive.part" "$out/$archive"
  (cd "$out" && sha256sum "$archive" >"$archive.sha256")
  echo "package: $out/$archive"
done
rm -rf "$stage"

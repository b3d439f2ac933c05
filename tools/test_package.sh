#!/usr/bin/env bash
# The release packages as a user gets them: makes them with tools/package.sh,
# checks their checksum files and that each holds exactly the files it should
# (under one top folder, nothing else), the line ends of the texts, that the
# guides are the packages' own and find their pictures inside, and that no
# file carries a path of this checkout; then unpacks each into an empty folder
# and loads the plug-ins from there. The Linux package is installed into an
# empty home folder by the commands of its guide, and from there the factory
# programs load by name in each format (VST 2 through the bank file and the
# program files, LV2 through lv2info and lv2file, CLAP through our host's preset
# calls) and each plays on its own map, `vst-render --scan` works, and so does
# every render-tool example of the guide. Korvelin.so, through the host library, and
# both Windows libraries, under Wine with the 32-bit and the 64-bit host programs,
# must give the audio and chunks of the built Linux library byte for byte; both
# packaged Korvelin.clap files (the Windows one under Wine with the 64-bit host
# program) must describe themselves and sound as the built Linux Korvelin.clap
# does; the packaged LV2 bundle, alone on the LV2 path, must describe itself to
# lv2info and render under lv2file what the packaged render tool renders through
# the packaged Korvelin.so; the packaged plug-in binaries need only the libraries
# a built one may; and the packaged tuning examples, the Windows ones with their
# CR LF line ends too, must re-tune the plug-in.
#   tools/test_package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
packages=$root/build/packages
fail() { echo "test_package: $*" >&2; exit 1; }

tools/package.sh "$packages"
version=$(sed -n 's/^project(Korvelin VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
linux_name=korvelin-$version-linux-x86_64
windows_name=korvelin-$version-windows
tarball=$packages/$linux_name.tar.gz
zipfile=$packages/$windows_name.zip

# The host programs that load the unpacked plug-ins.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --build --preset release -j "$jobs" --target plugin-probe state-dump wav_equal preset-keys
for preset in windows windows64; do
  cmake --build --preset "$preset" -j "$jobs" --target plugin-probe state-dump
done
for preset in windows windows64; do
  cmake --build --preset "$preset" -j "$jobs" --target preset-keys
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "test_package: checksums"
for archive in "$tarball" "$zipfile"; do
  [ -f "$archive.sha256" ] || fail "no checksum file beside $archive"
  (cd "$packages" && sha256sum --quiet --strict -c "$(basename "$archive").sha256") ||
    fail "the checksum of $archive does not match"
done

echo "test_package: contents"
same_list() {  # what expected actual
  if [ "$2" != "$3" ]; then
    diff <(echo "$2") <(echo "$3") >&2 || true
    fail "$1 does not hold exactly the expected files (< expected, > found)"
  fi
}
# The factory bank, its program files and the maps they name, in both packages.
factory_files=$(cd examples/presets && ls korvelin-factory.fxb [0-9][0-9]-*.fxp *.tun)
[ "$(grep -c '\.fxp$' <<<"$factory_files")" -eq 32 ] || fail "examples/presets holds no 32 program files"
expected=$(LC_ALL=C sort <<EOF
$linux_name/LICENSE
$linux_name/README.md
$linux_name/guide.html
$linux_name/pictures/editor.png
$linux_name/clap/Korvelin.clap
$linux_name/examples/just-intonation.tun
$linux_name/examples/just-major.scl
$linux_name/examples/white-keys.kbm
$linux_name/licences/LiberationSans-font.txt
$linux_name/lv2/Korvelin.lv2/korvelin.so
$linux_name/lv2/Korvelin.lv2/korvelin.ttl
$linux_name/lv2/Korvelin.lv2/manifest.ttl
$linux_name/lv2/korvelin-factory.lv2/manifest.ttl
$linux_name/lv2/korvelin-factory.lv2/presets.ttl
$(sed "s|^|$linux_name/presets/|" <<<"$factory_files")
$linux_name/vst-render
$linux_name/vst-render-probe
$linux_name/vst/Korvelin.so
$linux_name/vst3/Korvelin.vst3/Contents/x86_64-linux/Korvelin.so
EOF
)
same_list "$tarball" "$expected" "$(tar -tzf "$tarball" | grep -v '/$' | LC_ALL=C sort)"
expected=$(LC_ALL=C sort <<EOF
$windows_name/LICENSE.txt
$windows_name/README.txt
$windows_name/guide.html
$windows_name/pictures/editor.png
$(sed "s|^|$windows_name/presets/|" <<<"$factory_files")
$windows_name/examples/just-intonation.tun
$windows_name/examples/just-major.scl
$windows_name/examples/white-keys.kbm
$windows_name/licences/LiberationSans-font.txt
$windows_name/licences/mingw-w64-runtime.txt
$windows_name/x64/Korvelin.clap
$windows_name/x64/Korvelin.dll
$windows_name/x64/Korvelin.vst3/Contents/x86_64-win/Korvelin.vst3
$windows_name/x86/Korvelin.dll
EOF
)
same_list "$zipfile" "$expected" "$(unzip -Z1 "$zipfile" | grep -v '/$' | LC_ALL=C sort)"

mkdir "$work/linux" "$work/windows"
tar -xzf "$tarball" -C "$work/linux"
unzip -q "$zipfile" -d "$work/windows"
linux=$work/linux/$linux_name
windows=$work/windows/$windows_name

# Nothing in a package may lead back into this checkout (a build or source folder).
if grep -r -l -a -F "$root" "$work"; then
  fail "these packaged files hold the path $root"
fi
for binary in "$linux/vst/Korvelin.so" "$linux/clap/Korvelin.clap" "$linux/lv2/Korvelin.lv2/korvelin.so" \
  "$linux/vst3/Korvelin.vst3/Contents/x86_64-linux/Korvelin.so" "$linux/vst-render"; do
  if readelf -d "$binary" | grep -qE '\((RPATH|RUNPATH)\)'; then
    fail "$binary has a library search path"
  fi
done

echo "test_package: texts"
# Windows texts end every line with CR LF and are the sources otherwise; the Linux
# ones are the sources unchanged.
windows_text() {  # packaged source
  local lf cr crlf last
  lf=$(tr -cd '\n' <"$1" | wc -c)
  cr=$(tr -cd '\r' <"$1" | wc -c)
  crlf=$(grep -c $'\r$' "$1" || true)
  last=$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')
  [ "$lf" -gt 0 ] && [ "$cr" = "$lf" ] && [ "$crlf" = "$lf" ] && [ "$last" = 0a ] ||
    fail "$1 does not end every line with CR LF ($lf LF, $cr CR)"
  tr -d '\r' <"$1" | cmp -s - "$2" || fail "$1 is not $2 with Windows line ends"
}
# The guides: each package's own part of docs/guide.md.
for system in linux windows; do
  tools/make_guide.py $system "$work/guide-$system.txt" "$work/guide-$system.html"
done
windows_text "$windows/README.txt" "$work/guide-windows.txt"
windows_text "$windows/LICENSE.txt" LICENSE
windows_text "$windows/licences/LiberationSans-font.txt" resources/fonts/LICENSE
cmp "$linux/README.md" "$work/guide-linux.txt"
cmp "$linux/guide.html" "$work/guide-linux.html"
cmp "$windows/guide.html" "$work/guide-windows.html"
cmp "$linux/LICENSE" LICENSE
cmp "$linux/licences/LiberationSans-font.txt" resources/fonts/LICENSE
for example in just-intonation.tun just-major.scl white-keys.kbm; do
  windows_text "$windows/examples/$example" "examples/$example"
  cmp "$linux/examples/$example" "examples/$example"
done
while IFS= read -r file; do
  cmp "$linux/presets/$file" "examples/presets/$file"
  case $file in
    *.tun) windows_text "$windows/presets/$file" "examples/presets/$file" ;;
    *) cmp "$windows/presets/$file" "examples/presets/$file" ;;
  esac
done <<<"$factory_files"
for folder in "$linux" "$windows"; do
  # Every picture of the page lies in the package; no text leads into the sources.
  for picture in $(grep -o '<img [^>]*src="[^"]*"' "$folder/guide.html" | sed 's/.*src="\([^"]*\)"/\1/'); do
    [ -f "$folder/$picture" ] || fail "$folder/guide.html shows $picture, which the package lacks"
  done
  for guide in "$folder"/README.*; do
    if grep -nE '(^|[^.~a-z])(tools|tests|build|docs)/|\.\./' "$guide" >&2; then
      fail "$guide names a folder of the sources"
    fi
  done
done
[ "$(grep -c '<img ' "$linux/guide.html")" -gt 0 ] || fail "the guide shows no picture"

# What the built Linux library gives after the fixed sequence of host calls.
build/release/tests/windows/state-dump build/release/Korvelin.so tests/plugin/data "$work/reference" >/dev/null

echo "test_package: Linux, from $linux"
# The plug-in binaries: their entry names, and no library a built one may not need.
plugin_binary() {  # packaged-file [entry names]
  tools/check_plugin_binary.sh "$linux/$1" "${@:2}" >"$work/binary.log" || fail "$1: $(cat "$work/binary.log")"
}
plugin_binary vst/Korvelin.so
plugin_binary clap/Korvelin.clap clap_entry
plugin_binary lv2/Korvelin.lv2/korvelin.so "lv2_descriptor lv2ui_descriptor"
plugin_binary vst3/Korvelin.vst3/Contents/x86_64-linux/Korvelin.so "GetPluginFactory ModuleEntry ModuleExit"

probe=$(cd "$work" && "$root/build/release/host/plugin-probe" "$linux/vst/Korvelin.so") ||
  fail "plugin-probe cannot load the packaged vst/Korvelin.so"
grep -q '^effect name: *Korvelin Comb Resonator$' <<<"$probe" || fail "the packaged Korvelin.so names itself otherwise: $probe"
build/release/tests/windows/state-dump "$linux/vst/Korvelin.so" tests/plugin/data "$work/linux-state" \
  --compare "$work/reference" >/dev/null || fail "the packaged Korvelin.so computes otherwise"
# The packaged render tool, run from its folder, through the packaged plug-in.
(cd "$linux" && ./vst-render vst/Korvelin.so --excitation bursts --length 0.5 --note 60,0,0.3 -q \
  -o "$work/render.wav") || fail "the packaged vst-render does not render through vst/Korvelin.so"
[ -s "$work/render.wav" ] || fail "the packaged vst-render wrote no audio"

# What the built Linux Korvelin.clap says and sounds like through the probe, but
# for the first line (its path); the packaged one, and the Windows one below, the same.
(cd "$work" && "$root/build/release/host/plugin-probe" "$root/build/release/Korvelin.clap") |
  tail -n +2 >"$work/clap-reference.txt" || fail "plugin-probe cannot load the built Korvelin.clap"
(cd "$work" && "$root/build/release/host/plugin-probe" "$linux/clap/Korvelin.clap") >"$work/clap.log" ||
  fail "plugin-probe cannot load the packaged clap/Korvelin.clap"
tail -n +2 "$work/clap.log" | diff "$work/clap-reference.txt" - >&2 ||
  fail "clap/Korvelin.clap describes itself or sounds otherwise than the built Korvelin.clap"
# The same for the VST 3 bundle.
(cd "$work" && "$root/build/release/host/plugin-probe" "$root/build/release/Korvelin.vst3") |
  tail -n +2 >"$work/vst3-reference.txt" || fail "plugin-probe cannot load the built Korvelin.vst3"
(cd "$work" && "$root/build/release/host/plugin-probe" "$linux/vst3/Korvelin.vst3") >"$work/vst3.log" ||
  fail "plugin-probe cannot load the packaged vst3/Korvelin.vst3"
tail -n +2 "$work/vst3.log" | diff "$work/vst3-reference.txt" - >&2 ||
  fail "vst3/Korvelin.vst3 describes itself or sounds otherwise than the built Korvelin.vst3"

# The bundle alone on the LV2 path, checked as the built one is: lv2info lists it
# without a warning, and lv2file renders what the packaged vst-render renders
# through vst/Korvelin.so. A check that skips (its program missing) fails here.
for check in lv2info lv2file; do
  tests/lv2/hosts_test.sh "$check" "$linux/lv2" "$linux/vst-render" "$linux/vst/Korvelin.so" \
    build/release/tests/lv2/wav_equal >"$work/lv2-$check.log" 2>&1 ||
    fail "the packaged LV2 bundle fails the $check check: $(cat "$work/lv2-$check.log")"
done

# The tuning examples: a program that names the map, or the Scala pair, rings
# otherwise than the standard tuning, and the Windows copies (CR LF) ring as the
# Linux ones. Each program is the default one with its 200-byte tuning field
# replaced (at byte 6876 of the record, after the program file's 60-byte header):
# the path, and for a scale a zero byte and "kbm:" with the mapping's name.
(cd "$work" && "$linux/vst-render" "$linux/vst/Korvelin.so" --length 0.1 -q -o default.wav \
  --save-preset default.fxp) || fail "vst-render cannot save the default program"
tuned_render() {  # name path [mapping]
  local field=$work/$1.field
  printf '%s' "$2" >"$field"
  [ $# -lt 3 ] || printf '\0kbm:%s' "$3" >>"$field"
  head -c 200 /dev/zero >>"$field"
  cp "$work/default.fxp" "$work/$1.fxp"
  head -c 200 "$field" | dd of="$work/$1.fxp" bs=1 seek=$((60 + 6876)) conv=notrunc status=none
  "$linux/vst-render" "$linux/vst/Korvelin.so" --load-preset "$work/$1.fxp" --excitation bursts \
    --length 0.5 --bits float -q -o "$work/$1.wav" || fail "vst-render cannot render the $1 program"
}
tuned_render standard ""
for side in linux windows; do
  if [ $side = linux ]; then folder=$linux; else folder=$windows; fi
  tuned_render "$side-map" "$folder/examples/just-intonation.tun"
  tuned_render "$side-scala" "$folder/examples/just-major.scl" white-keys.kbm
done
for tuning in map scala; do
  status=0
  build/release/tests/lv2/wav_equal "$work/standard.wav" "$work/linux-$tuning.wav" >/dev/null || status=$?
  [ $status = 1 ] || fail "the packaged $tuning example does not re-tune the plug-in"
  build/release/tests/lv2/wav_equal "$work/linux-$tuning.wav" "$work/windows-$tuning.wav" >/dev/null ||
    fail "the Windows package's $tuning example tunes otherwise than the Linux one"
done
echo "test_package: vst/, clap/ and lv2/ load and sound as built; both packages' examples re-tune the keys"

echo "test_package: Linux, installed into an empty home folder as the guide says"
# A block of the guide's commands, between its markers: what a user types.
guide_block() {  # name
  sed -n "/^<!-- $1: begin -->\$/,/^<!-- $1: end -->\$/p" docs/guide.md | sed '1,2d;$d' | sed '$d'
}
home=$work/home
mkdir "$home"
guide_block install >"$work/install.sh"
grep -q 'cp ' "$work/install.sh" || fail "the guide's install commands are missing"
grep -qF "$(head -1 "$work/install.sh")" "$linux/README.md" || fail "the packaged guide lacks the install commands"
# The repository's README gives the same commands.
while IFS= read -r line; do
  grep -qxF "$line" README.md || fail "README.md's install commands differ from the guide's: $line"
done <"$work/install.sh"
(cd "$linux" && HOME=$home bash -euo pipefail "$work/install.sh") || fail "the guide's install commands fail"
installed_presets=$home/.local/share/korvelin/presets
for file in .vst/Korvelin.so .clap/Korvelin.clap .lv2/Korvelin.lv2/manifest.ttl \
  .lv2/korvelin-factory.lv2/presets.ttl .local/bin/vst-render .local/bin/vst-render-probe \
  .local/share/korvelin/presets/korvelin-factory.fxb .local/share/korvelin/examples/just-major.scl; do
  [ -f "$home/$file" ] || fail "the guide's install leaves no ~/$file"
done
render_tool=$home/.local/bin/vst-render
export XDG_CACHE_HOME=$home/.cache XDG_CONFIG_HOME=$home/.config

# The factory programs' names, in bank order, from the bank file's records.
mapfile -t names < <(/usr/bin/python3 -c '
import sys
data = open(sys.argv[1], "rb").read()[160:]
for p in range(32):
    print(data[p * 7076 + 6852:p * 7076 + 6876].split(b"\0")[0].decode())' "$installed_presets/korvelin-factory.fxb")
[ ${#names[@]} -eq 32 ] || fail "the installed bank holds no 32 programs"
# A program as the keys play it: its name and each key's pitch, whatever its tuning
# field says (a bare map name, or the copy a preset brought along).
keys_of() { grep -v '^tuning' "$1" | grep -v '^program'; }
# A key's frequency on the standard tuning, and whether a program's keys ring there.
on_standard() {  # program-listing
  awk '/^key / { k = $2; f = $4; s = 8.175798915643707 * 2 ^ ((k + 12) / 12)
         if (f / s > 1.0001 || s / f > 1.0001) off++ } END { exit off > 0 }' "$1"
}

# VST 2: the bank file by name, in its folder beside the maps; each program as
# the keys play it, saved after the render. The CLAP plug-in's preset of the same
# name must give the same keys, and a program that names a map must leave the
# standard tuning.
preset_keys=build/release/tests/windows/preset-keys
"$preset_keys" "$home/.clap/Korvelin.clap" >"$work/clap-list.txt" ||
  fail "our CLAP host cannot list the installed Korvelin.clap's presets: $(cat "$work/clap-list.txt")"
[ "$(cut -f2 "$work/clap-list.txt")" = "$(printf '%s\n' "${names[@]}")" ] ||
  fail "the CLAP presets are not the factory programs in bank order: $(cut -f2 "$work/clap-list.txt" | head -3)"
(cd "$installed_presets" && "$render_tool" "$home/.vst/Korvelin.so" --load-preset korvelin-factory.fxb --info) \
  >"$work/vst-info.txt" || fail "vst-render cannot load the installed factory bank"
for p in $(seq 0 31); do
  name=${names[$p]}
  grep -qF "$(printf '  %4d  %s' "$p" "$name")" "$work/vst-info.txt" ||
    fail "the VST 2 bank does not list program $p as \"$name\""
  (cd "$installed_presets" && "$render_tool" "$home/.vst/Korvelin.so" --load-preset korvelin-factory.fxb \
    --program "$p" --excitation bursts --length 0.2 -q -o "$work/vst-$p.wav" --save-preset "$work/vst-$p.fxp") ||
    fail "vst-render cannot play program $p of the installed bank"
  "$preset_keys" --program "$work/vst-$p.fxp" >"$work/vst-$p.txt"
  (cd "$work" && "$root/$preset_keys" "$home/.clap/Korvelin.clap" "$name") >"$work/clap-$p.txt" ||
    fail "our CLAP host cannot load the preset \"$name\": $(cat "$work/clap-$p.txt")"
  grep -qx "program$(printf '\t')$p" "$work/clap-$p.txt" || fail "the CLAP preset \"$name\" is not program $p"
  diff <(keys_of "$work/vst-$p.txt") <(keys_of "$work/clap-$p.txt") >&2 ||
    fail "the CLAP preset \"$name\" tunes its keys otherwise than the VST 2 program"
  # The program file of the same program: the same name and keys.
  file=$(ls "$installed_presets/$(printf '%02d' $((p + 1)))"-*.fxp)
  (cd "$installed_presets" && "$render_tool" "$home/.vst/Korvelin.so" --load-preset "$file" \
    --excitation bursts --length 0.2 -q -o "$work/fxp-$p.wav" --save-preset "$work/fxp-$p.fxp") ||
    fail "vst-render cannot play $file"
  "$preset_keys" --program "$work/fxp-$p.fxp" >"$work/fxp-$p.txt"
  diff <(keys_of "$work/vst-$p.txt") <(keys_of "$work/fxp-$p.txt") >&2 ||
    fail "$(basename "$file") plays otherwise than program $p of the bank"
  keys_of "$work/vst-$p.txt" >>"$work/vst-keys.txt"
  map=$(sed -n 's/^tuning\t//p' "$work/vst-$p.txt")
  if [ -n "$map" ]; then
    ! on_standard "$work/vst-$p.txt" || fail "\"$name\" names $map but its keys ring on the standard tuning"
  else
    on_standard "$work/vst-$p.txt" || fail "\"$name\" names no map but its keys leave the standard tuning"
  fi
done
# The same bank through the host library, as the Windows libraries load it below.
(cd "$installed_presets" && "$root/$preset_keys" --bank "$home/.vst/Korvelin.so" korvelin-factory.fxb) \
  >"$work/vst-bank.txt" || fail "the host library cannot load the installed bank"
diff "$work/vst-keys.txt" <(keys_of "$work/vst-bank.txt") >&2 || fail "the bank plays otherwise through the host library"
echo "test_package: the 32 factory programs load by name through the VST 2 bank, their files and the CLAP presets, each on its own map"

# LV2: the installed bundles alone on the path; lv2info lists the factory presets
# by name, and lv2file renders each as the installed VST 2 bank's program renders.
for check in lv2info factory; do
  KORVELIN_FACTORY_FOLDER=$installed_presets tests/lv2/hosts_test.sh "$check" "$home/.lv2" \
    "$render_tool" "$home/.vst/Korvelin.so" build/release/tests/lv2/wav_equal >"$work/installed-$check.log" 2>&1 ||
    fail "the installed LV2 bundles fail the $check check: $(cat "$work/installed-$check.log")"
  grep -q 'presets\|factory' "$work/installed-$check.log" || fail "the $check check said nothing"
done

# The render tool: a scan of the installed plug-ins, then every example of the
# guide, as written, in the home folder. The player stands in for the speakers:
# it reads what it is given and plays it nowhere.
(cd "$work" && HOME=$home "$render_tool" --scan "$home/.vst" >"$work/scan.txt" 2>&1) ||
  fail "vst-render --scan fails from the installed package: $(cat "$work/scan.txt")"
grep -q 'Korvelin Comb Resonator' "$work/scan.txt" || fail "vst-render --scan finds no Korvelin: $(cat "$work/scan.txt")"
mkdir "$work/stand-ins"
printf '#!/bin/sh\nexec sox "$@" -t wav /dev/null\n' >"$work/stand-ins/play"
chmod 755 "$work/stand-ins/play"
guide_block "render examples" >"$work/examples.sh"
[ "$(grep -c 'vst-render' "$work/examples.sh")" -ge 8 ] || fail "the guide's render examples are missing"
grep -qF "$(grep -m1 'vst-render' "$work/examples.sh")" "$linux/README.md" ||
  fail "the packaged guide lacks the render examples"
(cd "$home" && HOME=$home PATH="$home/.local/bin:$work/stand-ins:$PATH" bash -euo pipefail "$work/examples.sh") \
  >"$work/examples.log" 2>&1 || fail "a render example of the guide fails: $(tail -5 "$work/examples.log")"
for output in first.wav chord.wav plate.flac my-bank.fxb clap.wav pictured.wav first.png wave.png notes.png \
  rendered/first.wav rendered/chord.wav; do
  [ -s "$home/korvelin-renders/$output" ] || fail "the guide's examples wrote no $output"
done
echo "test_package: vst-render --scan and every render example of the guide work from the installed package"

echo "test_package: Windows, from $windows"
cmake -DDLL="$windows/x86/Korvelin.dll" -DOBJDUMP=i686-w64-mingw32-objdump -DEXPORTS=main -DARCH=i386 \
  -P cmake/check_dll.cmake >/dev/null || fail "x86/Korvelin.dll is not the 32-bit library"
cmake -DDLL="$windows/x64/Korvelin.dll" -DOBJDUMP=x86_64-w64-mingw32-objdump -DEXPORTS=VSTPluginMain,main \
  -DARCH=x86-64 -P cmake/check_dll.cmake >/dev/null || fail "x64/Korvelin.dll is not the 64-bit library"
cmake -DDLL="$windows/x64/Korvelin.clap" -DOBJDUMP=x86_64-w64-mingw32-objdump -DEXPORTS=clap_entry \
  -DARCH=x86-64 -P cmake/check_dll.cmake >/dev/null || fail "x64/Korvelin.clap is not the 64-bit CLAP library"
cmake -DDLL="$windows/x64/Korvelin.vst3/Contents/x86_64-win/Korvelin.vst3" -DOBJDUMP=x86_64-w64-mingw32-objdump \
  -DEXPORTS=ExitDll,GetPluginFactory,InitDll -DSEVERAL_FUNCTIONS=ON -DARCH=x86-64 -P cmake/check_dll.cmake \
  >/dev/null || fail "x64/Korvelin.vst3 is not the 64-bit VST 3 bundle"
tools/wine_prefix.sh "$root/build/windows/wineprefix" win32
tools/wine_prefix.sh "$root/build/windows64/wineprefix" win64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Each width's host programs load the DLL of its folder, in the prefix of that width.
timeout 600 xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  root=$1 windows=$2 work=$3
  status=0
  for width in 32 64; do
    if [ $width = 32 ]; then
      build=$root/build/windows folder=x86 run="$root/cmake/wine-run.sh"
    else
      build=$root/build/windows64 folder=x64 run="$root/cmake/wine-run.sh --64"
    fi
    export WINEPREFIX=$build/wineprefix
    dll=$windows/$folder/Korvelin.dll
    if ! (cd "$work" && $run "$build/host/plugin-probe.exe" "$dll") | grep -q "^effect name: *Korvelin Comb Resonator"; then
      echo "test_package: the $width-bit plugin-probe cannot load $folder/Korvelin.dll" >&2
      status=1
    elif ! $run "$build/tests/windows/state-dump.exe" "$dll" "$root/tests/plugin/data" \
        "$work/windows$width-state" --compare "$work/reference" >"$work/windows$width.log"; then
      cat "$work/windows$width.log" >&2
      echo "test_package: $folder/Korvelin.dll computes otherwise than Korvelin.so" >&2
      status=1
    else
      echo "test_package: $folder/Korvelin.dll loads in the $width-bit host and computes what Korvelin.so does"
    fi
    if [ $width = 64 ]; then
      clap=$windows/x64/Korvelin.clap
      if ! (cd "$work" && $run "$build/host/plugin-probe.exe" "$clap") >"$work/clap64.log"; then
        echo "test_package: the 64-bit plugin-probe cannot load x64/Korvelin.clap" >&2
        status=1
      elif ! tr -d "\r" <"$work/clap64.log" | tail -n +2 | diff "$work/clap-reference.txt" - >&2; then
        echo "test_package: x64/Korvelin.clap describes itself or sounds otherwise than the Linux Korvelin.clap" >&2
        status=1
      else
        echo "test_package: x64/Korvelin.clap loads in the 64-bit host and sounds as the Linux Korvelin.clap does"
      fi
    fi
    wineserver -k 2>/dev/null || true
  done
  exit $status' sh "$root" "$windows" "$work" || fail "a packaged Windows library failed"

echo "test_package: Windows, installed as the guide says"
# The guide's copies: the libraries into the hosts' plug-in folders, the factory
# bank and the examples into the user's settings folder. Each library, under Wine
# in its width's host program, loads the installed bank in its folder (VST 2) or
# lists and loads its presets (CLAP), and its programs' keys are the Linux ones.
whome=$work/windows-home
vst64="$whome/Program Files/Common Files/VST2" vst32="$whome/Program Files (x86)/Common Files/VST2"
clap64="$whome/Program Files/Common Files/CLAP" settings="$whome/AppData/Roaming/Korvelin"
mkdir -p "$vst64" "$vst32" "$clap64" "$settings"
cp "$windows/x64/Korvelin.dll" "$vst64/" && cp "$windows/x86/Korvelin.dll" "$vst32/"
cp "$windows/x64/Korvelin.clap" "$clap64/" && cp -r "$windows/presets" "$windows/examples" "$settings/"
grep -qF 'C:\Program Files\Common Files\CLAP' "$windows/README.txt" && grep -qF '%APPDATA%\Korvelin' "$windows/README.txt" ||
  fail "the Windows guide names other folders than these"
"$preset_keys" "$home/.clap/Korvelin.clap" --all >"$work/clap-all.txt" || fail "the Linux CLAP presets do not load"
timeout 600 xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  root=$1 work=$2 settings=$3 vst32=$4 vst64=$5 clap64=$6
  status=0
  for width in 32 64; do
    if [ $width = 32 ]; then
      build=$root/build/windows run="$root/cmake/wine-run.sh" vst=$vst32
    else
      build=$root/build/windows64 run="$root/cmake/wine-run.sh --64" vst=$vst64
    fi
    export WINEPREFIX=$build/wineprefix
    (cd "$settings/presets" && $run "$build/tests/windows/preset-keys.exe" --bank "$vst/Korvelin.dll" \
      korvelin-factory.fxb) | tr -d "\r" >"$work/windows$width-bank.txt"
    if ! diff "$work/vst-bank.txt" "$work/windows$width-bank.txt" >&2; then
      echo "test_package: the installed $width-bit Korvelin.dll plays the factory bank otherwise" >&2
      status=1
    fi
    if [ $width = 64 ]; then
      (cd "$work" && $run "$build/tests/windows/preset-keys.exe" "$clap64/Korvelin.clap" --all) | tr -d "\r" |
        grep -v "^tuning" >"$work/windows-clap.txt"
      if ! grep -v "^tuning" "$work/clap-all.txt" | diff - "$work/windows-clap.txt" >&2; then
        echo "test_package: the installed x64 Korvelin.clap offers or plays its presets otherwise" >&2
        status=1
      fi
    fi
    wineserver -k 2>/dev/null || true
  done
  exit $status' sh "$root" "$work" "$settings" "$vst32" "$vst64" "$clap64" ||
  fail "an installed Windows library does not play the factory programs as the Linux ones do"
echo "test_package: the installed Windows libraries play the 32 factory programs, each on its map, as the Linux ones do"
echo "test_package: both packages unpack and load"

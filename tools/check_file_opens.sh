#!/usr/bin/env bash
# Every file the plug-in opens goes through its one file module
# (tuning/tuning_file.cpp): no other object file of the plug-in's code may call a
# function that opens a file by name. Read from the built objects' undefined
# symbols, so an open written any way at all (a macro, a stream in a header, a
# system call) is seen. Libraries the plug-in loads (the MTS-ESP library, by its
# system's fixed path) are not files it reads and are not counted.
#   tools/check_file_opens.sh BUILD_DIR [NM]
set -euo pipefail
build="$1"
nm="${2:-nm}"

# C and system calls that open a path (with the decorations of the 32-bit and
# 64-bit Windows objects), and the C++ file streams and the file system's copy.
opens='^(__imp_)?_?(fopen|fopen64|freopen|freopen64|_wfopen|_wfreopen|_fsopen|_wfsopen|open|open64|openat|openat64|__open_2|__open64_2|__openat_2|creat|creat64|_open|_wopen|_sopen|_wsopen|_sopen_s|_wsopen_s|opendir|CreateFileA|CreateFileW|CreateFile2|OpenFile)(@[0-9]+)?$'
streams='basic_filebuf|basic_ifstream|basic_ofstream|basic_fstream|filesystem.*copy_file'

objects=()
for dir in effect editor tuning engine platform; do
  [ -d "$build/$dir" ] || continue
  while IFS= read -r -d '' object; do objects+=("$object"); done < <(
    find "$build/$dir" \( -name '*.o' -o -name '*.obj' \) -not -path '*/lv2_describe.dir/*' -print0)
done
if [ "${#objects[@]}" -lt 10 ]; then
  echo "check_file_opens: only ${#objects[@]} object files under $build: not a built tree" >&2
  exit 1
fi

status=0
reader=0
for object in "${objects[@]}"; do
  undefined=$("$nm" -u "$object")
  found=$( { grep -E "$opens" <<<"$(awk '{print $NF}' <<<"$undefined")" || true
             "$nm" -u -C "$object" | grep -E "$streams" || true; } | sort -u)
  [ -n "$found" ] || continue
  case "$object" in
    */tuning_file.cpp.o | */tuning_file.cpp.obj) reader=1; continue ;;
  esac
  echo "check_file_opens: ${object#"$build"/} opens files itself, not through tuning/tuning_file.h:" >&2
  sed 's/^/    /' <<<"$found" >&2
  status=1
done
if [ "$reader" = 0 ]; then
  echo "check_file_opens: the file module's own opens were not seen: the check sees nothing" >&2
  status=1
fi
[ "$status" = 0 ] && echo "check_file_opens: ${#objects[@]} object files, every open in tuning/tuning_file.cpp"
exit "$status"

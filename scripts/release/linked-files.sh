#!/usr/bin/env bash
# The library files a Windows program's link pulls in:
#   scripts/release/linked-files.sh BUILD_DIR TARGET
# Runs the target's own link command again (CMake's link.txt, from the
# folder CMake runs it in) into a scratch file, with the linker tracing
# every file it reads, and prints each archive a member was taken from and
# each object file outside the build tree, by real path, once, sorted. What
# the static linker took is what the program contains; an archive on the
# link line that gave nothing is not listed.
set -euo pipefail
build=$(realpath "$1")
target=$2
link=$(find "$build" -path "*/CMakeFiles/$target.dir/link.txt" | head -n 1)
[ -n "$link" ] || { echo "linked-files: no link command of $target under $build; build it first" >&2; exit 2; }
folder=$(dirname "$(dirname "$(dirname "$link")")")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/montaja-link.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The one command that names the program as its output.
command=$(grep -E -- "-o [^ ]*$target\.exe( |$)" "$link") ||
  { echo "linked-files: $link has no command writing $target.exe" >&2; exit 2; }
command=$(sed -E -e "s#-o [^ ]*$target\.exe( |$)#-o $scratch/$target.exe -Wl,--trace\1#" \
  -e "s#--out-implib,[^ ,]*#--out-implib,$scratch/implib.a#" <<<"$command")
(cd "$folder" && eval "$command") >"$scratch/trace" 2>&1 ||
  { cat "$scratch/trace" >&2; exit 1; }

# Trace lines are `(ARCHIVE)MEMBER` or a file; the linker's own banner
# lines end in a colon.
while IFS= read -r line; do
  case $line in
    \(*\)*) file=${line#(}; file=${file%%)*} ;;
    *: | *:\ *) continue ;;
    *) file=$line ;;
  esac
  file=$(cd "$folder" && realpath -- "$file")
  case $file in "$build"/*) continue ;; esac
  echo "$file"
done <"$scratch/trace" | LC_ALL=C sort -u

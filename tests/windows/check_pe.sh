#!/usr/bin/env bash
# Checks the built montaja.exe: a 64-bit (PE32+, x86-64) console program
# that imports nothing but Windows' own DLLs (the compiler's runtime, OpenCV
# and the codecs are linked in) and carries an application manifest asking
# for the invoker's execution level without UI access.
# Usage: check_pe.sh <montaja.exe>
set -euo pipefail
exe=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
objcopy=${OBJCOPY:-x86_64-w64-mingw32-objcopy}
windres=${WINDRES:-x86_64-w64-mingw32-windres}

failures=0
check() {  # check <name> <command...>
  local name=$1; shift
  if "$@"; then echo "ok - $name"; else echo "FAIL - $name"; failures=$((failures + 1)); fi
}
has() { grep -qF -- "$1" <<<"$2"; }

header=$("$objdump" -f "$exe")
private=$("$objdump" -p "$exe")
check "PE machine is x86-64" has "file format pei-x86-64" "$header"
check "PE32+ optional header" has $'Magic\t\t\t020b\t(PE32+)' "$private"
check "console subsystem" has $'Subsystem\t\t00000003\t(Windows CUI)' "$private"

# DLLs every Windows installation carries; a MinGW runtime DLL
# (libstdc++-6, libgcc_s_seh-1, libwinpthread-1, libgomp-1) or a library's
# own DLL would have to be shipped beside the program.
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$private" | tr 'A-Z' 'a-z' | sort -u)
foreign=$(grep -vxE '(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|ws2_32|bcrypt|msvcrt)\.dll' \
  <<<"$dlls" || true)
check "imports only Windows system libraries ($(tr '\n' ' ' <<<"$dlls"))" test -z "$foreign"
check "imports kernel32.dll" grep -qx kernel32.dll <<<"$dlls"

# The manifest: resource type 24 (RT_MANIFEST), id 1 (the one the loader
# reads for a program), and its execution level.
resources=$("$windres" -i "$exe" -O rc 2>&1 || true)
check "manifest resource 1, type 24" grep -qE '^1 24 ' <<<"$resources"
rsrc=$(mktemp)
trap 'rm -f "$rsrc"' EXIT
"$objcopy" -O binary --only-section=.rsrc "$exe" "$rsrc" 2>/dev/null || true
manifest=$(tr -d '\0' <"$rsrc" | sed -n '/<assembly/,/<\/assembly>/p')
level=$(grep -o '<requestedExecutionLevel[^>]*>' <<<"$manifest" || true)
check "one requestedExecutionLevel" test "$(grep -c . <<<"$level")" -eq 1
check "level asInvoker ($level)" has 'level="asInvoker"' "$level"
check "uiAccess false" has 'uiAccess="false"' "$level"

if [ "$failures" -ne 0 ]; then
  echo "montaja.exe checks: $failures failure(s)"
  exit 1
fi

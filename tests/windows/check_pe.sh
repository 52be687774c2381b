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

source "$(dirname "$0")/../../scripts/lib/pe_checks.sh"

read_pe "$objdump" "$exe"
check "PE machine is x86-64" has "file format pei-x86-64" "$header"
check "PE32+ optional header" has $'Magic\t\t\t020b\t(PE32+)' "$private"
# DLLs every Windows installation carries; a MinGW runtime DLL
# (libstdc++-6, libgcc_s_seh-1, libwinpthread-1, libgomp-1) or a library's
# own DLL would have to be shipped beside the program.
check_console_and_imports \
  '(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|ws2_32|bcrypt|msvcrt)\.dll'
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

finish_checks montaja.exe

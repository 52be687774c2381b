#!/usr/bin/env bash
# Checks the built i686 winmsg.exe: a 32-bit console program that imports
# only Windows system libraries, binds GetMenuItemCount and RemoveMenu at run
# time (so they are not imported), and carries the 1.2.0.0 version resource
# in Chinese (PRC) with the Unicode code page.
# Usage: check_pe.sh <winmsg.exe>
set -euo pipefail
exe=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
windres=${WINDRES:-i686-w64-mingw32-windres}

source "$(dirname "$0")/../../scripts/lib/pe_checks.sh"

read_pe "$objdump" "$exe"
check "PE machine is i386" has "file format pei-i386" "$header"
check "32-bit optional header" has $'Magic\t\t\t010b\t(PE32)' "$private"
check_console_and_imports 'kernel32\.dll|user32\.dll|shell32\.dll|msvcrt\.dll'

# Imported function names: the last field of the hint/name rows of the
# import tables (the section between "DLL Name:" rows and the next table).
imports=$(awk '/^[[:space:]]*DLL Name:/ {in_dll = 1; next}
               /^$/ {in_dll = 0}
               in_dll && $1 ~ /^[0-9a-f]+$/ && NF >= 3 {print $NF}' <<<"$private" | sort -u)
for name in SendMessageA PostMessageA GetSystemMenu MessageBoxA CommandLineToArgvW \
            GetCommandLineW WideCharToMultiByte LCMapStringA WriteFile GetProcAddress; do
  check "imports $name" grep -qx "$name" <<<"$imports"
done
for name in GetMenuItemCount RemoveMenu; do
  check "does not import $name" bash -c '! grep -qx "$0" <<<"$1"' "$name" "$imports"
done

resources=$("$windres" -i "$exe" -O rc)
version=$(sed -n '/VERSIONINFO/,$p' <<<"$resources")
check "version resource language Chinese (PRC)" \
  has $'LANGUAGE 4, 2\n\n1 VERSIONINFO' "$resources"
check "file version 1.2.0.0" has "FILEVERSION 1, 2, 0, 0" "$version"
check "product version 1.2.0.0" has "PRODUCTVERSION 1, 2, 0, 0" "$version"
check "string block 080404B0" has 'BLOCK "080404B0"' "$version"
check "FileVersion string" has 'VALUE "FileVersion", "1.2.0.0"' "$version"
check "ProductVersion string" has 'VALUE "ProductVersion", "1.2.0.0"' "$version"
check "translation 0x0804, 1200" has 'VALUE "Translation", 0x804, 1200' "$version"

finish_checks winmsg.exe

# Shared by the executable checks of winmsg.exe and montaja.exe (sourced):
# one "ok"/"FAIL" line a check, the objdump views of the program, its
# imported DLLs, and a closing count that fails the script.

failures=0
check() {  # check <name> <command...>
  local name=$1; shift
  if "$@"; then echo "ok - $name"; else echo "FAIL - $name"; failures=$((failures + 1)); fi
}
has() { grep -qF -- "$1" <<<"$2"; }

# Sets header (objdump -f), private (objdump -p) and dlls (the imported DLL
# names, lower case, one a line) for the program <exe>.
read_pe() {  # read_pe <objdump> <exe>
  header=$("$1" -f "$2")
  private=$("$1" -p "$2")
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$private" | tr 'A-Z' 'a-z' | sort -u)
}

# The program is a console program importing only the DLLs the extended
# regular expression <allowed> matches.
check_console_and_imports() {  # check_console_and_imports <allowed>
  check "console subsystem" has $'Subsystem\t\t00000003\t(Windows CUI)' "$private"
  local foreign
  foreign=$(grep -vxE "$1" <<<"$dlls" || true)
  check "imports only Windows system libraries ($(tr '\n' ' ' <<<"$dlls"))" test -z "$foreign"
}

finish_checks() {  # finish_checks <program name>
  if [ "$failures" -ne 0 ]; then
    echo "$1 checks: $failures failure(s)"
    exit 1
  fi
}

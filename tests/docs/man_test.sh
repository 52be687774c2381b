#!/usr/bin/env bash
# The man pages render without a warning, through groff and through man,
# and explain every option their command's --help lists.
#   tests/docs/man_test.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for command in montaja montaja-book; do
  page=docs/man/$command.1
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [[ -z $warnings ]] || fail "$page: groff warns: $warnings"
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
  [[ -z $rendered ]] || fail "$page: man warns: $rendered"
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
  options=$("$build/$command" --help | grep -oE '(^|[ [|])--?[a-z][a-z-]*' | tr -d ' [|' | sort -u)
  [[ -n $options ]] || fail "$command --help lists no option"
  for option in $options; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<< "$text" || fail "$page does not explain $option"
  done
done
echo "man pages: $failures failure(s)"
((failures == 0))

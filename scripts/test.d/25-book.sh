#!/usr/bin/env bash
# montaja-book: montaja and the copy of montaja-book beside it, then the
# tests in tests/book/ (one machine, resume, two ssh logins to this machine,
# awkward names, refusals, the contact sheet in chromium, the check before
# composing, a link to montaja-book; the sheet writer's own unittest). Prints a summary; fails if any test does.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh > /dev/null
tests=(tests/book/*_test.sh tests/book/*_test.py)
failed=()
for test in "${tests[@]}"; do
  echo "-- ${test##*/}"
  case $test in
    *.py) /usr/bin/python3 "$test" ;;
    *) bash "$test" build ;;
  esac || failed+=("${test##*/}")
done
echo "book tests: $((${#tests[@]} - ${#failed[@]})) of ${#tests[@]} passed${failed:+; failed: ${failed[*]}}"
((${#failed[@]} == 0))

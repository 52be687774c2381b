#!/usr/bin/env bash
# montaja-book: montaja and the copy of montaja-book beside it, then the
# shell tests in tests/book/ (one machine, resume, two ssh logins to this
# machine, awkward names, refusals). Prints a summary; fails if any test does.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh > /dev/null
tests=(tests/book/*_test.sh)
failed=()
for test in "${tests[@]}"; do
  echo "-- ${test##*/}"
  bash "$test" build || failed+=("${test##*/}")
done
echo "book tests: $((${#tests[@]} - ${#failed[@]})) of ${#tests[@]} passed${failed:+; failed: ${failed[*]}}"
((${#failed[@]} == 0))

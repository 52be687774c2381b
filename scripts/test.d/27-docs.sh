#!/usr/bin/env bash
# The job reference's schema against every example and fixture job and a
# table of mistaken jobs, the reference's pictures drawn again by
# build/montaja (from stage 10), which must give the committed bytes, and
# the man pages rendered.
set -euo pipefail
cd "$(dirname "$0")/../.."
failed=()
/usr/bin/python3 tests/docs/schema_test.py build/montaja || failed+=(schema_test.py)
bash tests/docs/man_test.sh build || failed+=(man_test.sh)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
scripts/docs-pictures.sh "$out"
pictures=0 differing=()
for job in docs/job/*.json; do
  name=${job##*/}
  name=${name%.json}.jpg
  pictures=$((pictures + 1))
  cmp -s "$out/$name" "docs/job/$name" || differing+=("$name")
done
if ((${#differing[@]})); then
  echo "docs pictures: ${differing[*]} differ from the committed ones; draw them with" \
       "scripts/docs-pictures.sh, look at them, and commit them if montaja's drawing was meant to change"
  failed+=(docs-pictures)
fi
echo "docs tests: $pictures pictures drawn, ${#differing[@]} differing${failed:+; failed: ${failed[*]}}"
((${#failed[@]} == 0))

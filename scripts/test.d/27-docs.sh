#!/usr/bin/env bash
# The job reference's schema against every example and fixture job and a
# table of mistaken jobs, the docs' pictures drawn again by
# build/montaja (from stage 10), which must give the committed bytes, and
# the man pages rendered; the docs' links followed and their example
# commands run.
set -euo pipefail
cd "$(dirname "$0")/../.."
failed=()
/usr/bin/python3 tests/docs/schema_test.py build/montaja || failed+=(schema_test.py)
bash tests/docs/man_test.sh build || failed+=(man_test.sh)
/usr/bin/python3 tests/docs/links_test.py || failed+=(links_test.py)
/usr/bin/python3 tests/docs/examples_test.py build || failed+=(examples_test.py)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
scripts/docs-pictures.sh "$out"
pictures=0 differing=()
for drawn in docs/job/*.json examples/page.json; do
  case $drawn in
    docs/job/*) name=${drawn#docs/}; name=${name%.json}.jpg ;;
    *) name=example-page.jpg ;;
  esac
  pictures=$((pictures + 1))
  cmp -s "$out/$name" "docs/$name" || differing+=("$name")
done
if ((${#differing[@]})); then
  echo "docs pictures: ${differing[*]} differ from the committed ones; draw them with" \
       "scripts/docs-pictures.sh, look at them, and commit them if montaja's drawing was meant to change"
  failed+=(docs-pictures)
fi
echo "docs tests: $pictures pictures drawn, ${#differing[@]} differing${failed:+; failed: ${failed[*]}}"
((${#failed[@]} == 0))

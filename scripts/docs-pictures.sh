#!/usr/bin/env bash
# Draws the docs' pictures: montaja composes each docs/job/NAME.json into
# job/NAME.jpg and the bundled example page, as a proof at half size, into
# example-page.jpg, under docs/ or under FOLDER when one is given (the docs'
# test compares those with the committed ones). Uses build/montaja, or the
# executable named by MONTAJA.
set -euo pipefail
cd "$(dirname "$0")/.."
montaja=${MONTAJA:-build/montaja}
out=${1:-docs}
mkdir -p "$out/job"
# Their console lines only list the pictures loaded; a failure's reason is
# on standard error and stops the script.
for job in docs/job/*.json; do
  name=${job##*/}
  "$montaja" "$job" "$out/job/${name%.json}.jpg" > /dev/null
done
"$montaja" --proof=2 examples/page.json "$out/example-page.jpg" > /dev/null

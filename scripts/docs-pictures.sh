#!/usr/bin/env bash
# Draws the job reference's pictures: montaja composes each docs/job/NAME.json
# into docs/job/NAME.jpg, or into FOLDER/NAME.jpg when a folder is given (the
# docs' test compares those with the committed ones). Uses build/montaja, or
# the executable named by MONTAJA.
set -euo pipefail
cd "$(dirname "$0")/.."
montaja=${MONTAJA:-build/montaja}
out=${1:-docs/job}
for job in docs/job/*.json; do
  name=${job##*/}
  # Its console lines only list the pictures loaded; a failure's reason is
  # on standard error and stops the script.
  "$montaja" "$job" "$out/${name%.json}.jpg" > /dev/null
done

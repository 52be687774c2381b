#!/usr/bin/env bash
# Builds montaja (installing what is missing) and composes the bundled
# example page into out/example-page.jpg.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
mkdir -p out
build/montaja examples/page.json out/example-page.jpg
echo "example page written to $(pwd)/out/example-page.jpg"

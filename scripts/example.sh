#!/usr/bin/env bash
# Builds montaja and montaja-book (installing only the packages they need,
# when missing) and composes the bundled example page into
# out/example-page.jpg. Only montaja, its codecs modules and montaja-book
# are built, in view; scripts/test.sh installs and builds the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build's tools and libraries (the configure step also wants
# GoogleTest), and what montaja-book runs: python3 and GNU parallel.
scripts/setup.sh montaja codecs colour book
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
# montaja depends on its modules, montaja-codecs.so and montaja-heif.so;
# montaja-book is copied beside it.
cmake --build build -j"$(nproc)" --target montaja montaja-book
mkdir -p out
build/montaja examples/page.json out/example-page.jpg
echo "example page written to $(pwd)/out/example-page.jpg"

#!/usr/bin/env bash
# Builds montaja (installing only the packages it needs, when missing) and
# composes the bundled example page into out/example-page.jpg. Only montaja
# and its codecs modules are built, in view; scripts/test.sh installs and
# builds the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build's tools and libraries; the configure step also wants GoogleTest.
scripts/setup.sh montaja codecs colour
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
# montaja depends on its modules, montaja-codecs.so and montaja-heif.so.
cmake --build build -j"$(nproc)" --target montaja
mkdir -p out
build/montaja examples/page.json out/example-page.jpg
echo "example page written to $(pwd)/out/example-page.jpg"

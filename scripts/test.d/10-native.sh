#!/usr/bin/env bash
# Release build and the whole native test suite.
set -euo pipefail
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"

#!/usr/bin/env bash
# Runs every test: each stage in scripts/test.d/, in name order.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
for stage in scripts/test.d/*.sh; do
  echo "== ${stage##*/}"
  bash "$stage"
done

#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan, and runs every file of
# each committed corpus through its target once (no new inputs are made).
# The tree is build/fuzz-clang: build/fuzz belongs to the native build's own
# fuzz/ folder.
set -euo pipefail
cmake -S . -B build/fuzz-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DMONTAJA_FUZZ=ON >/dev/null
for corpus in fuzz/*/corpus; do
  target=$(basename "$(dirname "$corpus")")_fuzzer
  cmake --build build/fuzz-clang -j"$(nproc)" --target "$target"
  fuzzer=$(find build/fuzz-clang -type f -name "$target" -perm -u+x | head -n 1)
  echo "replaying $corpus ($(find "$corpus" -type f | wc -l) inputs) through $target"
  find "$corpus" -type f -print0 | sort -z |
    UBSAN_OPTIONS=print_stacktrace=1 xargs -0 "$fuzzer" -runs=1 >/dev/null 2>build/fuzz-clang/"$target".log ||
    { cat build/fuzz-clang/"$target".log; exit 1; }
done

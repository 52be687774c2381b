#!/usr/bin/env bash
# What --sheet costs a book: a book of PAGES copies of examples/page.json,
# run alternately without and with --sheet (RUNS times each); prints each
# run's wall and CPU seconds, the medians and the differences; then how long
# the finished sheet takes chromium to load from disk (its load event).
#   tests/book/sheet_bench.sh [BUILD_DIR] [PAGES] [RUNS]
# shellcheck source=tests/book/lib.sh
source "$(dirname "$0")/lib.sh" "${1:-}"
pages=${2:-200} runs=${3:-3}

dir=$tmp/book
mkdir -p "$dir/out"
cp "$root"/examples/* "$dir"/
for ((i = 1; i <= pages; i++)); do printf 'page.json\tout/p%03d.jpg\n' "$i"; done > "$dir/book.tsv"
sheet=$dir/sheet.html

seconds() {  # ARGS...: wall and CPU (user + system) seconds of one book
  local TIMEFORMAT='%R %U %S'
  { time "$book" "$dir/book.tsv" "$@" > /dev/null 2>&1; } 2>&1 | awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
compare() {  # WHAT WITHOUT WITH
  awk -v what="$1" -v a="$2" -v b="$3" -v n="$pages" \
    'BEGIN { printf "%d pages, %s: median %.2f s without --sheet, %.2f s with: %+.1f %%\n", n, what, a, b, (b - a) * 100 / a }'
}

seconds > /dev/null  # warm the caches
plain=() with=()
for ((run = 1; run <= runs; run++)); do
  plain+=("$(seconds)")
  with+=("$(seconds --sheet "$sheet")")
  echo "run $run: ${plain[-1]% *} s wall, ${plain[-1]#* } s CPU without --sheet;" \
    "${with[-1]% *} s wall, ${with[-1]#* } s CPU with"
done
compare wall "$(printf '%s\n' "${plain[@]% *}" | median)" "$(printf '%s\n' "${with[@]% *}" | median)"
compare CPU "$(printf '%s\n' "${plain[@]#* }" | median)" "$(printf '%s\n' "${with[@]#* }" | median)"

load='performance.getEntriesByType("navigation")[0].loadEventEnd.toFixed(0)'
for ((run = 1; run <= runs; run++)); do
  echo "sheet load event: $(/usr/bin/python3 "$root/tests/book/browser.py" "file://$sheet" "$load" "$tmp/shot.png") ms" \
    "($(du -k "$sheet" | cut -f1) KiB, $(du -sk "$sheet.thumbs" | cut -f1) KiB of thumbnails)"
done

#!/usr/bin/env bash
# montaja-book with names a tool could take for an option or an awk
# assignment (order=1042.tsv, -x.tsv, an output -dash.jpg, a job
# --proof=4.json): each is the file it names. A page's log is the book's own file, never one beside an output
# that reaches out of the folder. Names with escape sequences and other
# control characters reach the console escaped as montaja escapes them, and
# the report as they are.
#   tests/book/names_test.sh [BUILD_DIR]
# shellcheck source=tests/book/lib.sh
source "$(dirname "$0")/lib.sh" "${1:-}"

dir=$tmp/order
make_pages "$dir"
mkdir -p "$dir/out" "$tmp/direct"
calls=$tmp/calls
counting_montaja "$tmp/montaja" "$calls"
cd "$dir"
echo "someone else's log" > "$tmp/victim.log"
printf 'page.json\tout/a.jpg\nmissing-picture.json\t-dash.jpg\npage.json\t../victim\n' > order=1042.tsv
direct_call "$dir" "$tmp/direct/dash" missing-picture.json -dash.jpg
book_here() { MONTAJA=$tmp/montaja "$book" "$@" > /dev/null 2>&1; }

echo "-- order=1042.tsv, a page on standard input"
status=0
book_here order=1042.tsv <<< $'page.json\tout/stdin.jpg' || status=$?
same "exit status (two pages fail)" 1 "$status"
same "the manifest's pages composed, not standard input's" $'-dash.jpg\n../victim\nout/a.jpg' "$(cut -f2 "$calls" | sort)"
report=order=1042.report.tsv
same "report rows" $'1\t0\n2\t1\n3\t2' "$(report_column "$report" 1,5)"
same "-dash.jpg: last line on standard error" "$(tail -n 1 "$tmp/direct/dash.err")" \
  "$(awk -F'\t' '$1 == 2 { print $8 }' < "$report")"
same "-dash.jpg: its log" "$(sort "$tmp/direct/dash.out" "$tmp/direct/dash.err")" "$(sort "$report.logs/2.log")"
same "a log named after ../victim left alone" "someone else's log" "$(cat "$tmp/victim.log")"
check "no log beside an output" test ! -e ./-dash.jpg.log -a ! -e out/a.jpg.log

echo "-- --report a=b.tsv --resume"
: > "$calls"
book_here --report a=b.tsv --resume order=1042.tsv < /dev/null || true
same "the first run composes every page" 3 "$(wc -l < "$calls")"
: > "$calls"
book_here --report a=b.tsv --resume order=1042.tsv < /dev/null || true
same "the resumed run reads a=b.tsv: only the failed pages" $'-dash.jpg\n../victim' "$(cut -f2 "$calls" | sort)"

echo "-- a job named like montaja's option"
cp page.json ./--proof=4.json
printf -- '--proof=4.json\tout/proof-named.jpg\n' > option-named.tsv
status=0
MONTAJA= "$book" option-named.tsv > /dev/null 2>&1 || status=$?
same "exit status" 0 "$status"
check "the page is the job's, not a proof" cmp -s out/proof-named.jpg out/a.jpg

echo "-- -- -x.tsv --report -r.tsv"
printf 'page.json\tout/x.jpg\n' > -x.tsv
status=0
book_here --report -r.tsv -- -x.tsv < /dev/null || status=$?
same "exit status" 0 "$status"
same "report where --report says" $'1\tout/x.jpg\t0' "$(report_column ./-r.tsv 1,3,5)"
check "page saved" test -s out/x.jpg

echo "-- names with control characters"
saved=$'out/\e[31mred\x7f.jpg' missing=$'mis\e]0;owned\asing.json' unsaved=$'out/\e[1mm.jpg'
printf 'page.json\t%s\n%s\t%s\n' "$saved" "$missing" "$unsaved" > escapes.tsv
# Options, and a console line or the part of it that names a page.
lines=(
  --check-only "escapes.tsv:2: mis\x1B]0;owned\x07sing.json: mis\x1B]0;owned\x07sing.json: error: cannot read the job file"
  ""           "line 1: saved out/\x1B[31mred\x7F.jpg ("
  ""           "line 2: status 255 for out/\x1B[1mm.jpg ("
  ""           "): montaja: mis\x1B]0;owned\x07sing.json: cannot read the job file"
)
for ((i = 0; i < ${#lines[@]}; i += 2)); do
  # shellcheck disable=SC2086  # an empty option is none
  MONTAJA=$tmp/montaja "$book" escapes.tsv ${lines[i]} > "$tmp/console" 2>&1 < /dev/null || true
  check "${lines[i + 1]@Q}: said" grep -qF -- "${lines[i + 1]}" "$tmp/console"
  check "${lines[i + 1]@Q}: no control character said" bash -c '! LC_ALL=C grep -q "[[:cntrl:]]" "$1"' _ "$tmp/console"
done
same "the report keeps the names as they are" "$missing"$'\t'"$unsaved"$'\n'"page.json"$'\t'"$saved" \
  "$(report_column escapes.report.tsv 2,3 | sort)"

finish

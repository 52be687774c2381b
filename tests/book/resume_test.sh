#!/usr/bin/env bash
# montaja-book --resume: a run killed part-way, then resumed, composes only
# the pages that were not saved (the unfinished ones and a failed one whose
# picture has since arrived), each once; a further resume composes nothing.
# A hang-up stops a run as TERM does. A saved page's row not of the report's
# shape, a report without its header, or a saved page's output gone since:
# that page (every page, for the header) is composed again. The contact
# sheet follows the report all along: while the run goes, once it is
# killed, and once resumed.
#   tests/book/resume_test.sh [BUILD_DIR]
# shellcheck source=tests/book/lib.sh
source "$(dirname "$0")/lib.sh" "${1:-}"

dir=$tmp/book
make_pages "$dir"
mkdir -p "$dir/out"
calls=$tmp/calls
# Slow enough pages that the run is surely killed part-way.
counting_montaja "$tmp/montaja" "$calls" 0.3
{
  printf '# resume\n'
  printf 'page.json\tout/p01.jpg\n'
  printf 'missing-picture.json\tout/p02.jpg\n'
  for i in 03 04 05 06 07 08 09 10 11 12; do printf 'page.json\tout/p%s.jpg\t%d\n' "$i" $((100 + 10#$i)); done
} > "$dir/book.tsv"
report=$dir/book.report.tsv
all_outputs=$(grep -v '^#' "$dir/book.tsv" | cut -f2 | sort)
sheet=$tmp/sheet.html
run_book() { MONTAJA=$tmp/montaja "$book" "$dir/book.tsv" --jobs 1 --sheet "$sheet" "$@" < /dev/null; }
sheet_running() { grep -q 'http-equiv="refresh"' "$sheet"; }
# What the sheet says of the run, with the time it says it as TIME.
sheet_says() { grep -o '<p class="run">[^<]*' "$sheet" | sed -E 's/^<p class="run">//; s/[0-9]{4}(-[0-9]{2}){2} [0-9:]{8}/TIME/'; }

# A hang-up (a closed terminal or ssh session) stops the run as TERM does;
# the TERM run is the one resumed below.
for signal in HUP TERM; do
  echo "-- a run killed part-way by $signal"
  rm -rf "$dir"/out/* "$report"
  MONTAJA=$tmp/montaja start_session "$book" "$dir/book.tsv" --jobs 1 --sheet "$sheet" \
    > "$tmp/first.out" 2> "$tmp/first.err" < /dev/null
  for _ in $(seq 300); do
    (($(tail -n +2 "$report" 2>/dev/null | wc -l) >= 4)) && break
    sleep 0.1
  done
  check "$signal: the sheet is there while the book runs, and says so" sheet_running
  interrupt_session "$signal"
  same "$signal: exit status of the killed run" 1 "$status"
  check "$signal: nothing left running" session_gone
  check "$signal: interruption reported" grep -q "interrupted; run again with --resume" "$tmp/first.err"
  rows=$(tail -n +2 "$report" | wc -l)
  check "$signal: killed part-way ($rows of 12 pages reported)" test "$rows" -ge 4 -a "$rows" -lt 12
  same "$signal: the failed page is in the report" 1 "$(awk -F'\t' '$3 == "out/p02.jpg" { print $5 }' "$report")"
  same "$signal: the sheet lists the reported pages" "$(report_rows "$report")" "$(sheet_rows "$sheet")"
  same "$signal: and the others as not run" $((12 - rows)) "$(grep -c '<article [^>]*class="waiting"' "$sheet")"
  check "$signal: the sheet no longer says it runs" bash -c '! grep -q "http-equiv=\"refresh\"" "$1"' _ "$sheet"
  same "$signal: the sheet says the book was interrupted, and when" \
    "Interrupted TIME; run the book again with --resume to compose the rest" "$(sheet_says)"
  saved=$(awk -F'\t' 'NR > 1 && $5 == 0 { print $3 }' "$report" | sort)
  for output in $saved; do
    check "$signal: $output saved before the kill" test -s "$dir/$output"
  done
done

echo "-- resumed, with the missing picture now there"
cp "$dir/ornament.png" "$dir/later.png"
: > "$calls"
status=0
run_book --resume > "$tmp/second.out" 2>&1 || status=$?
same "exit status of the resumed run" 0 "$status"
same "composed exactly the pages not saved before" "$(comm -23 <(echo "$all_outputs") <(echo "$saved"))" \
  "$(cut -f2 "$calls" | sort)"
same "report rows, in manifest order" "$(seq 2 13)" "$(report_column "$report" 1)"
same "every page saved" "$(printf '0\n%.0s' $(seq 12))" "$(report_column "$report" 5)"
same "the sheet lists every page as the report does" "$(report_rows "$report")" "$(sheet_rows "$sheet")"
same "the sheet says the book finished, and when" "Finished TIME" "$(sheet_says)"
for output in $all_outputs; do
  check "$output: saved" test -s "$dir/$output"
done
check "summary counts the pages saved before" \
  grep -q "12 pages: 12 saved, 0 failed ($(wc -w <<< "$saved") saved before)" "$tmp/second.out"

echo "-- resumed again: nothing left to compose"
: > "$calls"
status=0
run_book --resume > /dev/null 2>&1 || status=$?
same "exit status" 0 "$status"
same "no montaja call" 0 "$(wc -l < "$calls")"
same "report kept whole" 12 "$(report_column "$report" 5 | grep -cx 0)"

echo "-- a changed line is not taken for the saved page"
sed -i 's/\tout\/p05.jpg\t105$/\tout\/p05.jpg\t150/' "$dir/book.tsv"
: > "$calls"
run_book --resume > /dev/null 2>&1 || true
same "only the changed page composed" "out/p05.jpg" "$(cut -f2 "$calls")"

echo "-- a report written before the cause column"
cut -f1-8 "$report" > "$tmp/old-report" && cp "$tmp/old-report" "$report"
: > "$calls"
run_book --resume > /dev/null 2>&1 || true
same "no montaja call" 0 "$(wc -l < "$calls")"
same "every row carried with the cause column" "$(printf '9\n%.0s' $(seq 13))" \
  "$(awk -F'\t' '{ print NF }' "$report")"

echo "-- a report tampered with, or an output gone"
tamper() {  # OUTPUT AWK-ACTION: that page's report row changed by the action
  awk -F'\t' -v OFS='\t' -v output="$1" "\$3 == output { $2 } 1" "$report" > "$tmp/tampered"
  cp "$tmp/tampered" "$report"
}
eleven_columns() { tamper out/p03.jpg '$0 = $0 "\tx\ty"'; }
eight_columns() { tamper out/p04.jpg 'NF = 8'; }
output_gone() { rm "$dir/out/p06.jpg"; }
no_header() { sed -i '1s/.*/line\tjob/' "$report"; }
# The change, the outputs composed again, standard error.
changes=(
  eleven_columns out/p03.jpg    ""
  eight_columns  out/p04.jpg    ""
  output_gone    out/p06.jpg    ""
  no_header      "$all_outputs" "montaja-book: no report of an earlier run at $report; composing every page"
)
for ((i = 0; i < ${#changes[@]}; i += 3)); do
  change=${changes[i]}
  "$change"
  : > "$calls"
  status=0
  run_book --resume > /dev/null 2> "$tmp/stderr" || status=$?
  same "$change: exit status" 0 "$status"
  same "$change: composed again" "${changes[i + 1]}" "$(cut -f2 "$calls" | sort)"
  same "$change: standard error" "${changes[i + 2]}" "$(< "$tmp/stderr")"
  same "$change: every page saved, a row of nine columns each" "$(printf '0 9\n%.0s' $(seq 12))" \
    "$(tail -n +2 "$report" | awk -F'\t' '{ print $5, NF }')"
  same "$change: the sheet lists every page as the report does" "$(report_rows "$report")" "$(sheet_rows "$sheet")"
  same "$change: no output missing" "" "$(for output in $all_outputs; do [[ -s $dir/$output ]] || echo "$output"; done)"
done

finish

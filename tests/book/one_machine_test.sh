#!/usr/bin/env bash
# montaja-book on one machine: a dozen pages composed once each, exactly as
# direct montaja calls compose them; the report (with the line that says
# why a page failed), the per-page logs and the console lines; the manifests and command lines it refuses; the free-memory
# guard and what a page held back by it shows.
#   tests/book/one_machine_test.sh [BUILD_DIR]
# shellcheck source=tests/book/lib.sh
source "$(dirname "$0")/lib.sh" "${1:-}"

dir="$tmp/order 42"
make_pages "$dir"
cp "$dir/page.json" "$dir/相册 第七页.json"
# A cut photo that still loads (libjpeg's note), then a missing one.
head -c 3000 "$dir/photo-harbour.jpg" > "$dir/cut.jpg"
cat > "$dir/late-missing.json" <<'EOF'
{"desc_file": {"w": 120, "h": 80, "elements": [
  {"image": {"src": "cut.jpg", "w": 60, "h": 40, "mask": {"x": 0, "y": 0, "w": 60, "h": 40}}},
  {"image": {"src": "later.png", "w": 60, "h": 40}}]}}
EOF
mkdir -p "$dir/out" "$tmp/direct"
calls=$tmp/calls
counting_montaja "$tmp/montaja" "$calls"

# Status montaja gives, then the manifest line.
pages=(
  0   $'page.json\tout/p01.jpg'
  0   $'page.json\tout/p02.jpg\t150'
  0   $'page.json\tout/p03.jpg\t300\t150'
  0   $'page.json\tout/p04.jpg\t300\t150\t0'
  1   $'missing-picture.json\tout/p05.jpg'
  255 $'unparsable.json\tout/p06.jpg'
  0   $'相册 第七页.json\tout/第 7 页 photo.jpg\t200'
  0   $'page.json\tout/p08.png'
  1   $'late-missing.json\tout/p09.jpg'
  2   $'page.json\tout/p10.xyz'
  2   $'page.json\tout/p11.jpg\t0'
  0   "page.json	$dir/out/p12.jpg	200"
)
count=$((${#pages[@]} / 2))
# The line that says why each failed page failed, by page index.
declare -A causes=(
  [4]="montaja: .//later.png: No such file or directory"
  [5]="montaja: unparsable.json: the job file is not JSON"
  [8]="montaja: .//later.png: No such file or directory"
  [9]="montaja: out/p10.xyz: no image format for this file name"
  [10]="montaja: resolutions must be positive whole numbers"
)

# The manifest, with comments and blank lines among the pages; line[i] is
# page i's line number.
line=()
{
  echo "# order 42"
  echo
  for ((i = 0; i < count; i++)); do
    ((i == 6)) && printf '  \n# the family pages\n'
    printf '%s\n' "${pages[2 * i + 1]}"
  done
} > "$dir/book.tsv"
for ((i = 0; i < count; i++)); do
  line[i]=$(grep -nxF -- "${pages[2 * i + 1]}" "$dir/book.tsv" | cut -d: -f1)
done

# Direct calls first, their outputs moved aside.
for ((i = 0; i < count; i++)); do
  IFS=$'\t' read -r -a args <<< "${pages[2 * i + 1]}"
  direct_call "$dir" "$tmp/direct/$i" "${args[@]}"
  same "page $i: the fixture's status" "${pages[2 * i]}" "$(< "$tmp/direct/$i.status")"
  output=${args[1]}
  [[ $output == /* ]] || output=$dir/$output
  if [[ -f $output ]]; then mv "$output" "$tmp/direct/$i.picture"; fi
done

echo "-- a dozen pages, -j 2"
status=0
MONTAJA=$tmp/montaja "$book" "$dir/book.tsv" -j 2 > "$tmp/stdout" 2> "$tmp/stderr" < /dev/null || status=$?
same "exit status with failed pages" 1 "$status"
report=$dir/book.report.tsv
check "report beside the manifest" test -f "$report"
same "report header" $'line\tjob\toutput\tresolution\tstatus\tseconds\thost\tstderr_last_line\tstderr_cause_line' \
  "$(head -n 1 "$report")"
same "report rows in manifest order" "$(printf '%s\n' "${line[@]}")" "$(report_column "$report" 1)"
same "montaja calls" "$count" "$(wc -l < "$calls")"

for ((i = 0; i < count; i++)); do
  IFS=$'\t' read -r -a args <<< "${pages[2 * i + 1]}"
  job=${args[0]} output=${args[1]}
  expected_status=$(< "$tmp/direct/$i.status")
  row=$(tail -n +2 "$report" | awk -F'\t' -v n="${line[i]}" '$1 == n')
  same "page $i: composed once" 1 "$(cut -f2 "$calls" | grep -cxF -- "$output" || true)"
  same "page $i: job, output, resolution" "$job|$output|${args[*]:2}" \
    "$(cut -f2,3,4 <<< "$row" | tr '\t' '|')"
  same "page $i: status" "$expected_status" "$(cut -f5 <<< "$row")"
  check "page $i: seconds" grep -qE '^[0-9]+\.[0-9]{2}$' <<< "$(cut -f6 <<< "$row")"
  same "page $i: host" local "$(cut -f7 <<< "$row")"
  same "page $i: last line on standard error" "$(tail -n 1 "$tmp/direct/$i.err")" "$(cut -f8 <<< "$row")"
  same "page $i: the line that says why it failed" "${causes[$i]:-}" "$(cut -f9 <<< "$row")"

  [[ $output == /* ]] || output=$dir/$output
  if [[ $expected_status == 0 ]]; then
    check "page $i: output bytes as a direct call's" cmp -s "$tmp/direct/$i.picture" "$output"
  else
    check "page $i: no output" test ! -e "$output"
  fi
  same "page $i: the log holds the page's console lines" \
    "$(cat "$tmp/direct/$i.out" "$tmp/direct/$i.err" | sort)" "$(sort "$report.logs/${line[i]}.log")"
  check "page $i: no log beside the output" test ! -e "$output.log"
done
same "one console line per page, then the summary" "$count" "$(grep -cE '^\[[0-9]+/12\] line [0-9]+: ' "$tmp/stdout")"
check "summary" grep -q "^montaja-book: 12 pages: 7 saved, 5 failed; report: $report$" "$tmp/stdout"
for i in 4 5 8; do
  failed_line=$(grep -E "^\[[0-9]+/12\] line ${line[i]}: status " "$tmp/stdout" || true)
  same "page $i: its console line names its status and the line that says why, as the report does" \
    "$(< "$tmp/direct/$i.status")|${causes[$i]}" "$(sed -E 's/.*: status ([0-9]+) for .*\): /\1|/' <<< "$failed_line")"
done

echo "-- montaja beside montaja-book, --report elsewhere"
printf 'page.json\tout/alone.jpg\n' > "$dir/alone.tsv"
direct_call "$dir" "$tmp/direct/alone" page.json out/alone.jpg
mv "$dir/out/alone.jpg" "$tmp/direct/alone.picture"
status=0
(unset MONTAJA; "$book" --report "$tmp/alone report.tsv" --jobs 1 "$dir/alone.tsv" > /dev/null) || status=$?
same "exit status when every page is saved" 0 "$status"
check "output of montaja found beside montaja-book" cmp -s "$tmp/direct/alone.picture" "$dir/out/alone.jpg"
same "report where --report says" "1	page.json	out/alone.jpg		0" "$(tail -n +2 "$tmp/alone report.tsv" | cut -f1-5)"
check "no report beside the manifest then" test ! -e "$dir/alone.report.tsv"

echo "-- progress on a terminal"
mkdir -p "$tmp/tty/out"
make_pages "$tmp/tty"
printf 'page.json\tout/1.jpg\nmissing-picture.json\tout/2.jpg\npage.json\tout/3.jpg\n' > "$tmp/tty/book.tsv"
status=0
script -qec "$(printf '%q ' env MONTAJA="$tmp/montaja" "$book" "$tmp/tty/book.tsv")" /dev/null \
  > "$tmp/tty.out" < /dev/null || status=$?
same "exit status on a terminal" 1 "$status"
check "progress line: done of all, failures, pages a minute, time left" \
  grep -qE $'\r''3/3 pages, 1 failed, [0-9]+\.[0-9] pages/min, 0:00 left' "$tmp/tty.out"
check "no per-page lines on a terminal" bash -c '! grep -q "^\[1/3\]" "$1"' _ "$tmp/tty.out"

echo "-- malformed manifests: refused with the line number, nothing run"
: > "$calls"
malformed=(
  "one field"        $'page.json'                                  "1 tab-separated field;"
  "six fields"       $'page.json\tout/m.jpg\t300\t300\t1\t1'       "6 tab-separated fields;"
  "empty output"     $'page.json\t\tout/m.jpg'                     "field 2 is empty"
  "empty resolution" $'page.json\tout/m.jpg\t\t150'                "field 3 is empty"
  "carriage return"  $'page.json\tout/m.jpg\r'                     "carriage return"
  "output twice"     $'page.json\tout/p01.jpg'                     "output out/p01.jpg is also written by line 1"
)
for ((i = 0; i < ${#malformed[@]}; i += 3)); do
  name=${malformed[i]}
  printf 'page.json\tout/p01.jpg\n# next\n%s\n' "${malformed[i + 1]}" > "$dir/bad.tsv"
  rm -f "$dir/bad.report.tsv"
  status=0
  MONTAJA=$tmp/montaja "$book" "$dir/bad.tsv" > /dev/null 2> "$tmp/stderr" || status=$?
  same "$name: exit status" 2 "$status"
  check "$name: line and reason" grep -qF "montaja-book: $dir/bad.tsv:3: ${malformed[i + 2]}" "$tmp/stderr"
  check "$name: no report" test ! -e "$dir/bad.report.tsv"
done
printf 'page.json\nmissing-picture.json\tout/m.jpg\n\tout/n.jpg\n' > "$dir/bad.tsv"
MONTAJA=$tmp/montaja "$book" "$dir/bad.tsv" > /dev/null 2> "$tmp/stderr" || true
check "every malformed line reported" grep -qF "bad.tsv:3: field 1 is empty" "$tmp/stderr"
check "every malformed line reported (first)" grep -qF "bad.tsv:1: 1 tab-separated field;" "$tmp/stderr"
same "nothing run for malformed manifests" 0 "$(wc -l < "$calls")"

echo "-- usage errors"
usage_errors=(
  ""
  "--jobs 0 $dir/alone.tsv"
  "--jobs two $dir/alone.tsv"
  "$dir/alone.tsv --jobs"
  "-j 0 $dir/alone.tsv"
  "$dir/alone.tsv -j"
  "--hosts $tmp/no-hosts $dir/alone.tsv"
  "--frobnicate $dir/alone.tsv"
  "$dir/alone.tsv $dir/book.tsv"
  "$tmp/no-such.tsv"
)
for args in "${usage_errors[@]}"; do
  status=0
  # shellcheck disable=SC2086  # the table's words are the arguments
  MONTAJA=$tmp/montaja "$book" $args > /dev/null 2>&1 || status=$?
  same "usage error: '$args'" 2 "$status"
done
status=0
MONTAJA=$tmp/no-montaja "$book" "$dir/alone.tsv" > /dev/null 2>&1 || status=$?
same "no montaja at MONTAJA" 2 "$status"
same "nothing run for usage errors" 0 "$(wc -l < "$calls")"

echo "-- --help and --version"
for option in --help -h; do
  status=0
  "$book" "$option" > "$tmp/stdout" 2> "$tmp/stderr" || status=$?
  same "$option: exit status" 0 "$status"
  same "$option: the usage first" \
    "usage: montaja-book MANIFEST [-j|--jobs N] [--hosts FILE] [--resume] [--report FILE] [--sheet FILE]" \
    "$(head -n 1 "$tmp/stdout")"
  check "$option: -j explained" grep -q '^  -j, --jobs N ' "$tmp/stdout"
  check "$option: --version explained" grep -q '^  --version ' "$tmp/stdout"
  same "$option: nothing on standard error" "" "$(< "$tmp/stderr")"
done
status=0
MONTAJA=$montaja "$book" --version > "$tmp/stdout" 2> "$tmp/stderr" || status=$?
same "--version: exit status" 0 "$status"
same "--version: montaja-book's version is its montaja's, whose lines follow" \
  "montaja-book $("$montaja" --version | head -n 1) (with $montaja)
$("$montaja" --version)" "$(< "$tmp/stdout")"
status=0
MONTAJA=$tmp/no-montaja "$book" --version > /dev/null 2>&1 || status=$?
same "--version without montaja" 2 "$status"

echo "-- free-memory guard"
# All the memory this machine has, which is never all available; with a
# leading zero, still read as decimal.
total_mib=$(awk '$1 == "MemTotal:" { print int($2 / 1024) }' /proc/meminfo)
MONTAJA=$tmp/montaja MONTAJA_BOOK_PAGE_MEMORY=0$total_mib start_session "$book" "$dir/alone.tsv" \
  > /dev/null 2> "$tmp/stderr" < /dev/null
sleep 3
same "no page starts without the memory for it" 0 "$(wc -l < "$calls")"
check "the waiting page says so" \
  grep -q "^montaja-book: line 1 waits on local for $total_mib MiB of available memory ([0-9]* MiB now)$" "$tmp/stderr"
interrupt_session
same "exit status after an interruption" 1 "$status"
check "nothing left running" session_gone
check "interruption reported" grep -q "interrupted; run again with --resume" "$tmp/stderr"

finish

#!/usr/bin/env bash
# montaja-book --check and --check-only on one machine: a book with a bad
# page (an unknown key, a job that is no JSON) is refused with each finding
# after its manifest line and job, composes nothing and leaves the earlier
# report, logs and sheet as they were; a clean book under --check composes
# as it does without the switch; --check-only composes and writes nothing.
# (hosts_test.sh checks a book over two ssh logins.)
#   tests/book/check_test.sh [BUILD_DIR]
# shellcheck source=tests/book/lib.sh
source "$(dirname "$0")/lib.sh" "${1:-}"

dir="$tmp/order 9"
make_pages "$dir"
mkdir -p "$dir/out" "$dir/jobs"
# page.json with the window its photo shows through: no finding at all.
sed 's/"r": 4}/"r": 4, "mask": {"x": 20, "y": 20, "w": 160, "h": 110}}/' "$dir/page.json" > "$dir/clean.json"
sed 's/"image"/"imgae"/; s/"src": "/"src": "..\//g' "$dir/clean.json" > "$dir/jobs/typo.json"
calls=$tmp/calls
counting_montaja "$tmp/montaja" "$calls"
printf '# clean\nclean.json\tout/p1.jpg\nclean.json\tout/p2.jpg\t150\n' > "$dir/clean.tsv"
{
  cat "$dir/clean.tsv"
  printf 'jobs/typo.json\tout/p3.jpg\nunparsable.json\tout/p4.jpg\n'
} > "$dir/bad.tsv"
sheet=$dir/sheet.html

run_book() {  # NAME MANIFEST ARGS...: sets status, NAME.out and NAME.err
  local name=$1 manifest=$2
  shift 2
  : > "$calls"
  status=0
  (cd "$dir" && MONTAJA=$tmp/montaja "$book" "$manifest" --jobs 2 "$@" > "$tmp/$name.out" 2> "$tmp/$name.err" \
    < /dev/null) || status=$?
}
compositions() { cut -f2 "$calls" | grep -c '^out/' || true; }
# Every file under the book's folder with its bytes, and every folder.
state() { (cd "$dir" && find . -printf '%y %p\n' | sort && find . -type f -exec md5sum {} + | sort); }

echo "-- a bad page refuses the book"
# An earlier run's report, logs and sheet, which the refusal must leave be.
run_book earlier bad.tsv --sheet "$sheet"
same "the earlier run: two pages fail" 1 "$status"
findings=(
  "bad.tsv:4: jobs/typo.json: desc_file.elements[1].imgae: unknown key; did you mean \"image\"?"
  "bad.tsv:4: jobs/typo.json: desc_file.elements[1]: no \"background\", \"image\", \"text\" or \"decoration\", so nothing is drawn; give it one"
  "bad.tsv:5: unparsable.json: unparsable.json: line 1, column 25: Missing '}' or object member name; the job file is not JSON: fix it there"
)
declare -A summary=(
  [--check]="montaja-book: 2 of 4 pages in bad.tsv have findings; nothing was composed"
  [--check-only]="montaja-book: 2 of 4 pages in bad.tsv have findings"
)
before=$(state)
for switch in --check --check-only; do
  run_book "$switch" bad.tsv "$switch" --sheet "$sheet"
  same "$switch: exit status" 1 "$status"
  same "$switch: each finding after its line and job, in manifest order, then the summary" \
    "$(printf '%s\n' "${findings[@]}" "${summary[$switch]}")" "$(< "$tmp/$switch.err")"
  same "$switch: every page checked" 4 "$(wc -l < "$calls")"
  same "$switch: no page composed" 0 "$(compositions)"
  same "$switch: report, logs, sheet and outputs untouched" "$before" "$(state)"
  same "$switch: nothing on standard output" "" "$(< "$tmp/$switch.out")"
done

echo "-- a clean book composes under --check as without it"
# The console and report with the seconds and the order pages finish in
# (each line's count) left out, which differ run to run.
without_seconds() {  # NAME
  sed -E 's/^\[[0-9]+\/[0-9]+\] //; s/\([0-9]+\.[0-9]{2} s, /(/' "$tmp/$1.out" | sort
  cut -f1-5,7- "$dir/clean.report.tsv"
}
rm -rf "$dir"/out/*
run_book plain clean.tsv
same "without --check: exit status" 0 "$status"
mv "$dir/out" "$dir/plain-out"
mkdir "$dir/out"
run_book checked clean.tsv --check
same "--check: exit status" 0 "$status"
same "--check: each page checked, then composed" $'clean.json\nclean.json\nout/p1.jpg\nout/p2.jpg' \
  "$(cut -f2 "$calls" | sort)"
same "--check: the console and report of a run without it" "$(without_seconds plain)" "$(without_seconds checked)"
same "--check: nothing more on standard error" "$(< "$tmp/plain.err")" "$(< "$tmp/checked.err")"
for page in p1 p2; do
  check "--check: $page's bytes as without it" cmp -s "$dir/plain-out/$page.jpg" "$dir/out/$page.jpg"
done

echo "-- --check-only on a clean book"
rm -rf "$dir"/out/* "$dir/clean.report.tsv" "$dir/clean.report.tsv.logs"
before=$(state)
run_book only clean.tsv --check-only
same "exit status" 0 "$status"
same "only checks" $'clean.json\nclean.json' "$(cut -f2 "$calls" | sort)"
same "the summary" "montaja-book: 2 pages checked in clean.tsv: no findings" "$(< "$tmp/only.out")"
same "nothing on standard error" "" "$(< "$tmp/only.err")"
same "no output, report or logs" "$before" "$(state)"

finish

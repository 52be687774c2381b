#!/usr/bin/env bash
# montaja-book --check, --check-only, --strict and --warnings-as-errors on
# one machine. A book with errors (an unknown key, a job that is no JSON, a
# missing picture on a full-bleed page) is refused naming each error, and
# no warning, after its manifest line and job; it composes nothing and
# leaves the earlier report, logs and sheet as they were. A book with
# full-bleed pages, warnings only, shows them with their count and composes
# as it does without the switch; --check-only composes and writes nothing.
# Each page is checked with its output and resolutions. --warnings-as-errors
# refuses on warnings; --strict composes every page with montaja --strict.
# (hosts_test.sh checks a book over two ssh logins.)
#   tests/book/check_test.sh [BUILD_DIR]
# shellcheck source=tests/book/lib.sh
source "$(dirname "$0")/lib.sh" "${1:-}"

dir="$tmp/order 9"
make_pages "$dir"
mkdir -p "$dir/out" "$dir/jobs"
# A page with no finding at any resolution here; one 400 pixels high, under
# 50 mm at 300 dpi (a warning) and not at 150; a full-bleed photo (two
# warnings); the same with its picture missing (and an error).
page() {  # W H X Y BOX_W BOX_H [SRC]
  local box="\"x\": $3, \"y\": $4, \"w\": $5, \"h\": $6"
  printf '{"desc_file": {"w": %d, "h": %d, "elements": [\n  {"image": {"src": "%s", %s, "mask": {%s}}}]}}\n' \
    "$1" "$2" "${7:-photo-harbour.jpg}" "$box" "$box"
}
page 600 600 20 20 300 200 > "$dir/clean.json"
page 600 400 20 20 300 200 > "$dir/small.json"
page 600 600 -30 -20 660 440 > "$dir/bleed.json"
page 600 600 -30 -20 660 440 later.png > "$dir/missing.json"
sed 's/"image"/"imgae"/; s/"src": "/"src": "..\//g' "$dir/clean.json" > "$dir/jobs/typo.json"
calls=$tmp/calls
counting_montaja "$tmp/montaja" "$calls"
printf '# clean\nclean.json\tout/p1.jpg\nsmall.json\tout/p2.jpg\t150\n' > "$dir/clean.tsv"
printf 'clean.json\tout/p1.jpg\nbleed.json\tout/p2.jpg\nbleed.json\tout/p3.jpg\t150\n' > "$dir/warned.tsv"
{
  printf 'clean.json\tout/p1.jpg\nbleed.json\tout/p2.jpg\n'
  printf 'jobs/typo.json\tout/p3.jpg\nunparsable.json\tout/p4.jpg\nmissing.json\tout/p5.jpg\n'
} > "$dir/bad.tsv"
sheet=$dir/sheet.html
bleed_warnings=(
  "desc_file.elements[0].image: warning: photo box 660 x 440 at (-30, -20) reaches past the 600 x 600 page, so only its part on the page is drawn; move or shrink it unless that is meant"
  "desc_file.elements[0].image.mask: warning: window 660 x 440 at (-30, -20) reaches past the 600 x 600 page, so only its part on the page is drawn; move or shrink it unless that is meant"
)

run_book() {  # NAME MANIFEST ARGS...: sets status, NAME.out and NAME.err
  local name=$1 manifest=$2
  shift 2
  : > "$calls"
  status=0
  (cd "$dir" && MONTAJA=$tmp/montaja "$book" "$manifest" --jobs 2 "$@" > "$tmp/$name.out" 2> "$tmp/$name.err" \
    < /dev/null) || status=$?
}
compositions() { cut -f2 "$calls" | grep -c '^out/' || true; }
# montaja's arguments in each call, sorted.
arguments() { cut -f3 "$calls" | sort; }
# The arguments of a check of each page of MANIFEST, and of composing it.
checks_of() { grep -v '^#' "$dir/$1" | tr '\t' ' ' | sed 's/^/--check /'; }
compositions_of() { grep -v '^#' "$dir/$1" | tr '\t' ' '; }
# Every file under the book's folder with its bytes, and every folder.
state() { (cd "$dir" && find . -printf '%y %p\n' | sort && find . -type f -exec md5sum {} + | sort); }
# Each line prefixed with MANIFEST:LINE: JOB:
said_of() {  # PREFIX LINES...
  local prefix=$1
  shift
  printf "$prefix: %s\n" "$@"
}

echo "-- a page with errors refuses the book, naming the errors only"
# An earlier run's report, logs and sheet, which the refusal must leave be.
run_book earlier bad.tsv --sheet "$sheet"
same "the earlier run: three pages fail" 1 "$status"
errors=$(
  said_of "bad.tsv:3: jobs/typo.json" \
    "desc_file.elements[0].imgae: error: unknown key; did you mean \"image\"?" \
    "desc_file.elements[0]: error: no \"background\", \"image\", \"text\" or \"decoration\", so nothing is drawn; give it one"
  said_of "bad.tsv:4: unparsable.json" \
    "unparsable.json: error: line 1, column 25: Missing '}' or object member name; the job file is not JSON: fix it there"
  said_of "bad.tsv:5: missing.json" \
    "desc_file.elements[0].image.src: error: .//later.png: No such file or directory; the element fails and no page is saved: give a JPEG, PNG, BMP, TIFF or WebP picture that is there"
)
declare -A summary=(
  [--check]="montaja-book: 3 of 5 pages in bad.tsv have errors; nothing was composed"
  [--check-only]="montaja-book: 3 of 5 pages in bad.tsv have errors"
)
before=$(state)
for switch in --check --check-only; do
  run_book "$switch" bad.tsv "$switch" --sheet "$sheet"
  same "$switch: exit status" 1 "$status"
  same "$switch: each error after its line and job, in manifest order, then the summary" \
    "$errors"$'\n'"${summary[$switch]}" "$(< "$tmp/$switch.err")"
  same "$switch: every page checked with its output" "$(checks_of bad.tsv | sort)" "$(arguments)"
  same "$switch: no page composed" 0 "$(compositions)"
  same "$switch: report, logs, sheet and outputs untouched" "$before" "$(state)"
  same "$switch: nothing on standard output" "" "$(< "$tmp/$switch.out")"
done

echo "-- pages with warnings only: shown, counted, and the book composed as without --check"
# The console and report with the seconds and the order pages finish in
# (each line's count) left out, which differ run to run.
without_seconds() {  # NAME MANIFEST
  sed -E 's/^\[[0-9]+\/[0-9]+\] //; s/\([0-9]+\.[0-9]{2} s, /(/' "$tmp/$1.out" | sort
  cut -f1-5,7- "$dir/${2%.tsv}.report.tsv"
}
warnings=$(said_of "warned.tsv:2: bleed.json" "${bleed_warnings[@]}"; said_of "warned.tsv:3: bleed.json" "${bleed_warnings[@]}")
count="3 pages checked in warned.tsv: no errors, 4 warnings on 2 pages"
for manifest in warned.tsv clean.tsv; do
  rm -rf "$dir"/out/* "$dir"/*.report.tsv*
  run_book "plain-$manifest" "$manifest"
  same "$manifest without --check: exit status" 0 "$status"
  mv "$dir/out" "$dir/plain-out"
  mkdir "$dir/out"
  run_book "checked-$manifest" "$manifest" --check
  same "$manifest --check: exit status" 0 "$status"
  same "$manifest --check: each page checked with its output and resolutions, then composed" \
    "$({ checks_of "$manifest"; compositions_of "$manifest"; } | sort)" "$(arguments)"
  same "$manifest --check: the console and report of a run without it" \
    "$(without_seconds "plain-$manifest" "$manifest")" "$(without_seconds "checked-$manifest" "$manifest")"
  for picture in "$dir"/plain-out/*; do
    check "$manifest --check: ${picture##*/}'s bytes as without it" cmp -s "$picture" "$dir/out/${picture##*/}"
  done
  rm -rf "$dir/plain-out"
done
same "warned.tsv --check: the warnings after their line and job, then their count" \
  "$warnings"$'\n'"montaja-book: $count; composing" "$(< "$tmp/checked-warned.tsv.err")"
same "clean.tsv --check: nothing more on standard error" "$(< "$tmp/plain-clean.tsv.err")" \
  "$(< "$tmp/checked-clean.tsv.err")"

echo "-- --check-only"
rm -rf "$dir"/out/* "$dir"/*.report.tsv*
before=$(state)
for manifest in clean.tsv warned.tsv; do
  run_book "only-$manifest" "$manifest" --check-only
  same "$manifest: exit status" 0 "$status"
  same "$manifest: only checks" 0 "$(compositions)"
done
same "the summary of a book with no finding" "montaja-book: 2 pages checked in clean.tsv: no findings" \
  "$(< "$tmp/only-clean.tsv.out")"
same "nothing on standard error then" "" "$(< "$tmp/only-clean.tsv.err")"
same "the summary with warnings" "montaja-book: $count" "$(< "$tmp/only-warned.tsv.out")"
same "the warnings on standard error" "$warnings" "$(< "$tmp/only-warned.tsv.err")"
same "no output, report or logs" "$before" "$(state)"

echo "-- --warnings-as-errors"
run_book taken warned.tsv --check --warnings-as-errors
same "--check: exit status" 1 "$status"
same "--check: the warnings refuse the book" \
  "$warnings"$'\n'"montaja-book: 2 of 3 pages in warned.tsv have errors or warnings, taken as errors; nothing was composed" \
  "$(< "$tmp/taken.err")"
same "--check: each page checked with the switch" \
  "$(checks_of warned.tsv | sed 's/^--check /&--warnings-as-errors /' | sort)" "$(arguments)"
same "--check: no page composed" 0 "$(compositions)"
run_book alone warned.tsv --warnings-as-errors
same "alone: exit status" 2 "$status"
same "alone: a usage error" "montaja-book: --warnings-as-errors: only with --strict, --check or --check-only" \
  "$(head -n 1 "$tmp/alone.err")"
same "alone: nothing run" 0 "$(wc -l < "$calls")"

echo "-- --strict: every page composed by montaja --strict"
for switches in "--strict" "--strict --warnings-as-errors"; do
  rm -rf "$dir"/out/* "$dir"/*.report.tsv*
  # shellcheck disable=SC2086  # the switches are words
  run_book strict bad.tsv $switches
  same "$switches: exit status" 1 "$status"
  same "$switches: every page composed with them" "$(compositions_of bad.tsv | sed "s/^/$switches /" | sort)" \
    "$(arguments)"
  while IFS=$'\t' read -r number job output; do
    # shellcheck disable=SC2086
    direct_call "$dir" "$tmp/direct" $switches "$job" "$output"
    same "$switches: line $number: status and last line as montaja $switches gives" \
      "$(< "$tmp/direct.status")|$(tail -n 1 "$tmp/direct.err")" \
      "$(awk -F'\t' -v n="$number" '$1 == n { print $5 "|" $8 }' "$dir/bad.report.tsv")"
  done < <(grep -n . "$dir/bad.tsv" | sed 's/:/\t/')
done
same "--strict --warnings-as-errors: only the page with no finding saved" "0 4 4 4 4" \
  "$(report_column "$dir/bad.report.tsv" 5 | tr '\n' ' ' | sed 's/ $//')"

finish

#!/usr/bin/env bash
# montaja-book --sheet, as an operator sees it: a small book (two failing
# pages, names with spaces, quotes, <, & and Chinese characters, a PNG
# page) opened from disk in headless chromium. Every thumbnail loads at 1/8
# of its page, failed pages show the line that says why they failed and
# montaja's last line, hostile names are text;
# the book's own output is what it is without --sheet. Then --resume and a
# run again keep the sheet in step with the report, and the book goes on
# when the sheet's writer dies. The screenshot is kept in
# BUILD_DIR/book-sheet-test/.
#   tests/book/sheet_test.sh [BUILD_DIR]
# shellcheck source=tests/book/lib.sh
source "$(dirname "$0")/lib.sh" "${1:-}"

dir="$tmp/order 7"
make_pages "$dir"
hostile_job='missing "<i>x" & 相册.json'
cp "$dir/missing-picture.json" "$dir/$hostile_job"
mkdir -p "$dir/out" "$tmp/sheets"
pages=(
  $'page.json\tout/a "q" <b>b & 相册 第七页.jpg'
  "$hostile_job"$'\tout/<img src=x onerror=alert(1)>.jpg'
  $'page.json\tout/p3.jpg\t150'
  $'page.json\tout/p4.png'
  $'unparsable.json\tout/p5.jpg'
)
printf '%s\n' "# order 7" "${pages[@]}" > "$dir/book.tsv"
report=$dir/book.report.tsv
sheet="$tmp/sheets/sheet & co #1.html"
artifacts=$build/book-sheet-test
mkdir -p "$artifacts"

# The console and report with the seconds left out, which differ run to run.
run_book() {  # NAME ARGS...
  local name=$1
  shift
  status=0
  "$book" "$dir/book.tsv" --jobs 1 "$@" < /dev/null > "$tmp/$name.out" 2> "$tmp/$name.err" || status=$?
  sed -E 's/\([0-9]+\.[0-9]{2} s, /(/' "$tmp/$name.out" > "$tmp/$name.console"
  cut -f1-5,7- "$report" > "$tmp/$name.report"
}

echo "-- the book without and with --sheet"
run_book plain
same "exit status without --sheet" 1 "$status"
run_book sheet --sheet "$sheet"
same "exit status with --sheet" 1 "$status"
same "the same console lines" "$(< "$tmp/plain.console")" "$(< "$tmp/sheet.console")"
same "nothing more on standard error" "$(< "$tmp/plain.err")" "$(< "$tmp/sheet.err")"
same "the same report" "$(< "$tmp/plain.report")" "$(< "$tmp/sheet.report")"
check "the thumbnails' folder is the sheet's, marked" test -f "$sheet.thumbs/.montaja-book"
check "nothing of the sheet's beside the outputs" \
  bash -c '! ls "$1" | grep -qvE "^(a .*|p3\.jpg|p4\.png)$"' _ "$dir/out"
same "the sheet lists the report's pages" "$(report_rows "$report")" "$(sheet_rows "$sheet")"
check "links and sources URL-encoded" \
  bash -c '! grep -oE "(href|src)=\"[^\"]*\"" "$1" | grep -vE "^(href|src)=\"[A-Za-z0-9%/._#-]*\"$"' _ "$sheet"
check "a finished sheet does not reload itself" bash -c '! grep -q "http-equiv=\"refresh\"" "$1"' _ "$sheet"

echo "-- the sheet in chromium"
# For each card: line, class, the thumbnail's loaded and stated size, the
# link's file, the state, the name, the cause line and the last line as
# text, and how many elements they hold. Then the elements a name could inject.
read -r -d '' inspect <<'EOF' || true
(async () => {
  for (const img of document.images) {
    img.scrollIntoView();
    if (!img.complete) await new Promise(done => { img.onload = img.onerror = done; });
  }
  window.scrollTo(0, 0);
  const text = (card, what) => { const e = card.querySelector(what); return e ? e.textContent : '-'; };
  const inner = (card, what) => { const e = card.querySelector(what); return e ? e.childElementCount : 0; };
  const rows = [...document.querySelectorAll('article')].map(card => {
    const img = card.querySelector('img'), link = card.querySelector('a.thumb');
    return [card.dataset.line, card.className,
            img ? `${img.naturalWidth}x${img.naturalHeight} ${img.getAttribute('width')}x${img.getAttribute('height')} ${img.loading}` : '-',
            link ? decodeURIComponent(new URL(link.href).pathname) : '-',
            text(card, '.state'), text(card, '.name'), text(card, '.error'), text(card, '.final'),
            inner(card, '.name') + inner(card, '.error') + inner(card, '.final')].join('\t');
  });
  const injected = document.querySelectorAll('i, main b, [onerror], script').length;
  const load = performance.getEntriesByType('navigation')[0].loadEventEnd;
  return [...rows, `injected\t${injected}`, `load\t${Math.round(load)}`].join('\n');
})()
EOF
url=file://$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$sheet")
shot=$artifacts/sheet.png
timeout 120 /usr/bin/python3 "$root/tests/book/browser.py" "$url" "$inspect" "$shot" 1100 760 > "$tmp/dom" ||
  { echo "FAIL: chromium did not open the sheet" >&2; exit 1; }
echo "   screenshot: $shot; load event after $(awk -F'\t' '$1 == "load" { print $2 }' "$tmp/dom") ms"
dom_row() { awk -F'\t' -v n="$1" '$1 == n' "$tmp/dom"; }
same "no element injected by a name" $'injected\t0' "$(grep '^injected' "$tmp/dom")"

for ((i = 0; i < ${#pages[@]}; i++)); do
  n=$((i + 2))
  IFS=$'\t' read -r _ output _ <<< "${pages[i]}"
  IFS=$'\t' read -r _ class size link state name error final elements <<< "$(dom_row "$n")"
  status=$(awk -F'\t' -v n="$n" '$1 == n { print $5 }' "$report")
  same "line $n: the name as text" "$output" "$name"
  same "line $n: no element in its name or lines" 0 "$elements"
  if [[ $status != 0 ]]; then
    same "line $n: marked failed" "failed|✗ FAILED, status $status" "$class|$state"
    same "line $n: why it failed" "$(awk -F'\t' -v n="$n" '$1 == n { print $9 }' "$report")" "$error"
    last=$(awk -F'\t' -v n="$n" '$1 == n { print $8 }' "$report")
    same "line $n: montaja's last line, when another" "$([[ $last == "$error" ]] && echo - || echo "$last")" "$final"
  elif [[ $output == *.jpg ]]; then
    read -r _ width height _ <<< "$(djpeg "$dir/$output" | head -n 2 | tr "\n" " ")"
    eighth="$(((width + 7) / 8))x$(((height + 7) / 8))"
    same "line $n: saved, its thumbnail loaded at 1/8 of the page, lazily" "saved|✓ saved|$eighth $eighth lazy" \
      "$class|$state|$size"
    same "line $n: the thumbnail links to the page" "$dir/$output" "$link"
  else
    same "line $n: saved, no preview of a PNG" "saved|-" "$class|$size"
  fi
done
check "the failing job's hostile name is in its last line" grep -qF "$hostile_job" <<< "$(dom_row 3)"

echo "-- a failed page's log in chromium"
# Its loader line is in code page 936 and the job's name in UTF-8: the view
# the sheet links to shows both as their characters.
log_url=$(timeout 120 /usr/bin/python3 "$root/tests/book/browser.py" "$url" \
  "document.querySelector('#line-3 a:not(.thumb)').href" "$tmp/shot.png") ||
  { echo "FAIL: chromium did not open the sheet" >&2; exit 1; }
timeout 120 /usr/bin/python3 "$root/tests/book/browser.py" "$log_url" "document.querySelector('pre').innerText" \
  "$artifacts/log.png" > "$tmp/log-view" || { echo "FAIL: chromium did not open the page log $log_url" >&2; exit 1; }
check "the log's loader line as its characters" grep -qxF "加载图片失败" "$tmp/log-view"
check "the log's last line with the job's name" \
  grep -qxF "montaja: $hostile_job: desc_file.elements[0]: element failed" "$tmp/log-view"
check "no character shown as a replacement mark" bash -c '! grep -q "�" "$1"' _ "$tmp/log-view"
same "the log's lines, as many as montaja wrote" "$(wc -l < "$report.logs/3.log")" "$(wc -l < "$tmp/log-view")"
same "the missing picture's line says why line 3 failed" "montaja: .//later.png: No such file or directory" \
  "$(dom_row 3 | cut -f7)"

echo "-- --resume with the missing picture there, then a run again without it"
cp "$dir/ornament.png" "$dir/later.png"
thumbnail_before=$(stat -c %Y.%i "$sheet.thumbs/2.jpg")
run_book resume --resume --sheet "$sheet"
same "exit status (one page still fails)" 1 "$status"
same "the sheet lists the report's pages" "$(report_rows "$report")" "$(sheet_rows "$sheet")"
same "the page saved before keeps its thumbnail" "$thumbnail_before" "$(stat -c %Y.%i "$sheet.thumbs/2.jpg")"
check "the page saved now has one" test -s "$sheet.thumbs/3.jpg"
rm "$dir/later.png"
run_book again --sheet "$sheet"
same "run again: the sheet lists the report's pages" "$(report_rows "$report")" "$(sheet_rows "$sheet")"
check "run again: a page failing now has no thumbnail" test ! -e "$sheet.thumbs/3.jpg"

echo "-- the sheet's writer killed part-way: the book goes on"
counting_montaja "$tmp/slow-montaja" "$tmp/calls" 0.3
MONTAJA=$tmp/slow-montaja "$book" "$dir/book.tsv" --jobs 1 --sheet "$sheet" > /dev/null 2> "$tmp/killed.err" < /dev/null &
book_pid=$!
writer=''
for _ in $(seq 50); do
  writer=$(pgrep -P "$book_pid" -f "from montaja_book import sheet") && break
  sleep 0.1
done
kill -KILL "$writer"
status=0
wait "$book_pid" || status=$?
same "exit status as ever (one page fails)" 1 "$status"
same "every page composed and reported" 5 "$(tail -n +2 "$report" | wc -l)"
check "the sheet said to be out of date" grep -qxF "montaja-book: the sheet $sheet may be out of date" "$tmp/killed.err"

finish

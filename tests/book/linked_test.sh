#!/usr/bin/env bash
# montaja-book run through a link in another folder, as an install's bin/
# holds it: it finds its modules beside its real path, so that pages are
# composed and checked and the contact sheet is written.
#   tests/book/linked_test.sh [BUILD_DIR]
# shellcheck source=tests/book/lib.sh
source "$(dirname "$0")/lib.sh" "${1:-}"

dir=$tmp/order
make_pages "$dir"
mkdir -p "$dir/out" "$tmp/bin" "$tmp/direct"
ln -s "$book" "$tmp/bin/montaja-book"
printf 'page.json\tout/p1.jpg\n' > "$dir/book.tsv"
direct_call "$dir" "$tmp/direct/p1" page.json out/p1.jpg
mv "$dir/out/p1.jpg" "$tmp/direct/p1.jpg"
cd "$tmp/bin"

echo "-- composed, with a contact sheet"
status=0
MONTAJA=$montaja ./montaja-book "$dir/book.tsv" --sheet "$dir/sheet.html" > /dev/null 2> "$tmp/stderr" < /dev/null ||
  status=$?
same "exit status" 0 "$status"
same "nothing on standard error" "" "$(< "$tmp/stderr")"
check "the page's bytes as a direct call's" cmp -s "$tmp/direct/p1.jpg" "$dir/out/p1.jpg"
same "the sheet shows the page with its preview" "$(report_rows "$dir/book.report.tsv")" "$(sheet_rows "$dir/sheet.html")"

echo "-- checked only"
status=0
MONTAJA=$montaja ./montaja-book "$dir/book.tsv" --check-only > /dev/null 2> "$tmp/stderr" < /dev/null || status=$?
same "exit status (page.json's photo has no window)" 1 "$status"
check "the finding after its line and job" \
  grep -qF "$dir/book.tsv:1: page.json: desc_file.elements[1].image: error: no \"mask\"" "$tmp/stderr"

finish

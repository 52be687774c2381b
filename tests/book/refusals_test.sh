#!/usr/bin/env bash
# montaja-book refuses, before anything runs, what would go wrong part-way
# or harm other files: resolutions montaja would read as another number,
# a NUL byte or a field too long to pass, one output spelled two ways,
# output folders that do not exist (one line each, however many pages write
# there), hosts lines that are no ssh login, a page memory no host can
# meet, a report over its own inputs or on a folder, a log folder that is
# not its own, a contact sheet over a file it did not write or with a
# thumbnail folder not its own. Each refusal: status 2, the reason on
# standard error with the names' control characters escaped, no montaja
# call and no file made or changed.
#   tests/book/refusals_test.sh [BUILD_DIR]
# shellcheck source=tests/book/lib.sh
source "$(dirname "$0")/lib.sh" "${1:-}"

dir=$tmp/order
make_pages "$dir"
mkdir -p "$dir/out" "$dir/mine.tsv.logs" "$dir/bare.html.thumbs"
calls=$tmp/calls
counting_montaja "$tmp/montaja" "$calls"
: > "$calls"
cd "$dir"

printf 'page.json\tout/p.jpg\n' > book.tsv
printf 'page.json\t%s\n' out/a.jpg no-such/a.jpg no-such/b.jpg out/x/y.jpg no-such/c.jpg book.tsv/p.jpg > nodir.tsv
ln -s book.tsv link.tsv
printf '%s\n' page.json$'\tout/d.jpg' page.json$'\t./out/d.jpg' page.json$'\tout//d.jpg' \
  "page.json	$dir/out/d.jpg" page.json$'\tout/sub/../d.jpg' > twice.tsv
# Line 1 holds the bounds montaja reads as written: the other ten are the
# malformed ones.
printf 'page.json\tout/r%d.jpg\t%s\n' 1 $'2147483647\t0300\t0' 2 '300;x' 3 4294967596 4 2147483648 5 +300 \
  6 -1 7 ' 300' 8 0x10 9 1e3 10 $'300\t150;' 11 $'300\t150\t1x' > dpi.tsv
# Line 1 has a field as long as a field may be: the other five are refused.
{
  printf 'page.json\tout/h1.jpg\t%s300\n' "$(printf '0%.0s' $(seq 4092))"
  printf 'page\0.json\tout/h2.jpg\npage.json\tout/h\0.jpg\n'
  printf 'page.json\tout/h4.jpg\t%s300\n' "$(head -c 150000 /dev/zero | tr '\0' 0)"
  printf '%s.json\tout/h5.jpg\n' "$(printf 'p%.0s' $(seq 4091))"
  printf 'page.json\tout/h6.jpg\t3\e[2J00\n'
} > hostile.tsv
escaped=$'esc\e]0;owned\a.tsv'
printf 'page.json\tno-such-\e[31m/p.jpg\n' > "$escaped"
printf '# press\n\n8/\nabc/rev-a\nsh -c "id>pwned" x\nuser:secret@press-1\n@grp/press-1\n999.1.1.1\n' > hosts
printf 'press-1:0\npress-1:65536\n-oProxyCommand=x\n::1\npress-\e[31m\n' >> hosts
printf '# only comments\n\n' > comments
printf 'press-1\n' > press
echo '<html>their page</html>' > theirs.html
ln -s theirs.html link.html
total_mib=$(awk '$1 == "MemTotal:" { print int($2 / 1024) }' /proc/meminfo)

# Arguments (leading NAME=VALUE words go to the environment), status,
# a fragment of standard error.
refusals=(
  "twice.tsv"  2 "twice.tsv:2: output ./out/d.jpg is also written by line 1"
  "twice.tsv"  2 "twice.tsv:3: output out//d.jpg is also written by line 1"
  "twice.tsv"  2 "twice.tsv:4: output $dir/out/d.jpg is also written by line 1"
  "twice.tsv"  2 "twice.tsv:5: output out/sub/../d.jpg is also written by line 1"
  "dpi.tsv"    2 "dpi.tsv:2: field 3 is no whole number from 0 to 2147483647: 300;x"
  "dpi.tsv"    2 "dpi.tsv:3: field 3 is no whole number from 0 to 2147483647: 4294967596"
  "dpi.tsv"    2 "dpi.tsv:4: field 3 is no whole number"
  "dpi.tsv"    2 "dpi.tsv:5: field 3 is no whole number"
  "dpi.tsv"    2 "dpi.tsv:6: field 3 is no whole number"
  "dpi.tsv"    2 "dpi.tsv:7: field 3 is no whole number"
  "dpi.tsv"    2 "dpi.tsv:8: field 3 is no whole number"
  "dpi.tsv"    2 "dpi.tsv:9: field 3 is no whole number"
  "dpi.tsv"    2 "dpi.tsv:10: field 4 is no whole number from 0 to 2147483647: 150;"
  "dpi.tsv"    2 "dpi.tsv:11: field 5 is no whole number from 0 to 2147483647: 1x"
  "dpi.tsv"    2 "10 malformed lines in dpi.tsv; nothing was composed"
  "hostile.tsv" 2 "hostile.tsv:2: field 1 holds a NUL byte, which no name or number can; correct the line"
  "hostile.tsv" 2 "hostile.tsv:3: field 2 holds a NUL byte"
  "hostile.tsv" 2 "hostile.tsv:4: field 3 is 150003 bytes long; a field holds at most 4095 bytes"
  "hostile.tsv" 2 "hostile.tsv:5: field 1 is 4096 bytes long"
  "hostile.tsv" 2 "hostile.tsv:6: field 3 is no whole number from 0 to 2147483647: 3\x1B[2J00"
  "hostile.tsv" 2 "5 malformed lines in hostile.tsv; nothing was composed"
  "$escaped"    2 "esc\x1B]0;owned\x07.tsv:1: no folder no-such-\x1B[31m for the output no-such-\x1B[31m/p.jpg"
  "nodir.tsv"  2 "nodir.tsv:2: no folder no-such for the output no-such/a.jpg (and for 2 more pages); make the folder"
  "nodir.tsv"  2 "nodir.tsv:4: no folder out/x for the output out/x/y.jpg; make the folder"
  "nodir.tsv"  2 "nodir.tsv:6: no folder book.tsv for the output book.tsv/p.jpg; make the folder"
  "nodir.tsv"  2 "3 output folders missing for nodir.tsv; nothing was composed"
  "--hosts hosts book.tsv"    2 "hosts:3: 8/: no host name"
  "--hosts hosts book.tsv"    2 "hosts:4: abc/rev-a: no number of cores"
  "--hosts hosts book.tsv"    2 "hosts:5: sh -c \"id>pwned\" x: a login has no spaces"
  "--hosts hosts book.tsv"    2 "hosts:6: user:secret@press-1: no user name"
  "--hosts hosts book.tsv"    2 "hosts:7: @grp/press-1: no number of cores"
  "--hosts hosts book.tsv"    2 "hosts:8: 999.1.1.1: no host name"
  "--hosts hosts book.tsv"    2 "hosts:9: press-1:0: no port (1 to 65535)"
  "--hosts hosts book.tsv"    2 "hosts:10: press-1:65536: no port (1 to 65535)"
  "--hosts hosts book.tsv"    2 "hosts:11: -oProxyCommand=x: no host name"
  "--hosts hosts book.tsv"    2 "hosts:12: ::1: no host name"
  "--hosts hosts book.tsv"    2 "hosts:13: press-\x1B[31m: no host[:port]"
  "--hosts hosts book.tsv"    2 "11 malformed lines in hosts; nothing was composed"
  "--hosts comments book.tsv" 2 "comments lists no ssh login"
  "MONTAJA_BOOK_PAGE_MEMORY=$((total_mib + 1)) book.tsv"  2 "more than this machine's $total_mib MiB"
  "MONTAJA_BOOK_PAGE_MEMORY=18014398509481984 book.tsv"   2 "more than any machine has"
  "--report ./book.tsv book.tsv"                   2 "the report ./book.tsv would overwrite the manifest"
  "--report link.tsv $dir/book.tsv"                2 "the report link.tsv would overwrite the manifest"
  "--report press --hosts press book.tsv"          2 "the report press would overwrite the hosts file"
  "--report out book.tsv"                          2 "the report out is not a file"
  "--report mine.tsv book.tsv"                     2 "mine.tsv.logs is not montaja-book's folder"
  "--sheet theirs.html book.tsv"                   2 "theirs.html is not a sheet montaja-book wrote"
  "--sheet link.html book.tsv"                     2 "link.html is not a sheet montaja-book wrote"
  "--sheet=book.tsv book.tsv"                      2 "book.tsv is not a sheet montaja-book wrote"
  "--sheet book.report.tsv book.tsv"               2 "the sheet book.report.tsv would overwrite the report"
  "--sheet out/p.jpg book.tsv"                     2 "the sheet out/p.jpg would overwrite the output of a page"
  "--sheet bare.html book.tsv"                     2 "bare.html.thumbs is not montaja-book's folder of thumbnails"
  "--sheet no-such-folder/s.html book.tsv"         2 "no folder for the sheet no-such-folder/s.html"
)

# Every file under the folder with its bytes, and every folder.
state() { find . -printf '%y %p\n' | sort; find . -type f -exec md5sum {} + | sort; }
before=$(state)
for ((i = 0; i < ${#refusals[@]}; i += 3)); do
  args=${refusals[i]}
  words=() env=()
  read -r -a words <<< "$args"
  while [[ ${words[0]} =~ ^[A-Z_]+= ]]; do env+=("${words[0]}"); words=("${words[@]:1}"); done
  status=0
  timeout 20 env MONTAJA="$tmp/montaja" "${env[@]}" "$book" "${words[@]}" > /dev/null 2> "$tmp/stderr" \
    < /dev/null || status=$?
  same "${args@Q}: exit status" "${refusals[i + 1]}" "$status"
  check "${args@Q}: says '${refusals[i + 2]}'" grep -qF -- "${refusals[i + 2]}" "$tmp/stderr"
  check "${args@Q}: no control character said" bash -c '! LC_ALL=C grep -q "[[:cntrl:]]" "$1"' _ "$tmp/stderr"
  same "${args@Q}: no montaja call" 0 "$(wc -l < "$calls")"
  same "${args@Q}: no file made or changed" "$before" "$(state)"
done
status=0
MONTAJA=$tmp/montaja "$book" nodir.tsv > /dev/null 2> "$tmp/stderr" < /dev/null || status=$?
same "a missing folder: one line for each" 4 "$(grep -c '' "$tmp/stderr")"

finish

#!/usr/bin/env bash
# montaja-book --hosts: two ssh logins to this machine (two sshd on loopback
# ports, keys made here). The pages run through both, each once, with the
# bytes of direct calls, and a failed page is not tried again elsewhere;
# logins written user@host:port work as well; with one login's port closed,
# the other composes every page; MONTAJA_COLOR_MANAGED reaches the hosts'
# pages, as do --strict and MONTAJA_CONSOLE. The contact sheet, made on this machine,
# shows the pages composed on the hosts with their previews. --check checks
# every page through both logins and refuses the book on their errors.
#   tests/book/hosts_test.sh [BUILD_DIR]
# shellcheck source=tests/book/lib.sh
source "$(dirname "$0")/lib.sh" "${1:-}"

keys=$tmp/ssh
mkdir -p "$keys"
ssh-keygen -q -t ed25519 -N '' -C book-test-host -f "$keys/host_key"
ssh-keygen -q -t ed25519 -N '' -C book-test-client -f "$keys/client_key"
cp "$keys/client_key.pub" "$keys/authorized_keys"
cat > "$keys/sshd_config" <<EOF
ListenAddress 127.0.0.1
HostKey $keys/host_key
AuthorizedKeysFile $keys/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile none
EOF
# sshd wants its privilege separation folder.
if [[ ! -d /run/sshd ]]; then
  mkdir -p /run/sshd
  on_exit "rmdir /run/sshd"
fi

# Starts an sshd on a free loopback port; sets port and sshd_pid.
start_sshd() {  # LOG
  local _
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 20000))
    /usr/sbin/sshd -D -e -f "$keys/sshd_config" -p "$port" 2> "$1" &
    sshd_pid=$!
    on_exit "kill $sshd_pid"
    for _ in $(seq 50); do
      grep -q "Server listening on 127.0.0.1 port $port" "$1" && return
      kill -0 "$sshd_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$sshd_pid" 2>/dev/null || true
  done
  echo "FAIL: no sshd started: $(cat "$1")" >&2
  exit 1
}
start_sshd "$tmp/sshd-a.log"
port_a=$port
start_sshd "$tmp/sshd-b.log"
port_b=$port

{
  printf 'Host book-a\n  Port %s\nHost book-b\n  Port %s\n' "$port_a" "$port_b"
  cat <<EOF
Host *
  HostName 127.0.0.1
  User root
  IdentityFile $keys/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $keys/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 5
EOF
} > "$keys/ssh_config"
for p in "$port_a" "$port_b"; do
  echo "[127.0.0.1]:$p $(cut -d' ' -f1,2 "$keys/host_key.pub")"
done > "$keys/known_hosts"
export PARALLEL_SSH="ssh -F $keys/ssh_config"
for login in book-a book-b; do
  check "ssh login $login" $PARALLEL_SSH "$login" true
done
printf '# two logins to this machine\nbook-a\nbook-b\n' > "$tmp/hosts"

dir="$tmp/shared folder"
make_pages "$dir"
mkdir -p "$dir/out" "$tmp/direct"
pages=$(seq 6)  # and a failing one first
{
  printf 'missing-picture.json\tout/failed.jpg\n'
  for i in $pages; do printf 'page.json\tout/第 %d 页.jpg\t%d\n' "$i" $((100 + 20 * i)); done
} > "$dir/book.tsv"
outputs=$(cut -f2 "$dir/book.tsv" | sort)
for i in $pages; do
  direct_call "$dir" "$tmp/direct/$i" page.json "out/第 $i 页.jpg" $((100 + 20 * i))
  mv "$dir/out/第 $i 页.jpg" "$tmp/direct/$i.picture"
done
calls=$tmp/calls
counting_montaja "$tmp/montaja" "$calls" 0.2
report=$dir/book.report.tsv
run_book() {  # [ARGS...]
  local started=$SECONDS
  : > "$calls"
  rm -f "$dir"/out/*
  status=0
  MONTAJA=$tmp/montaja "$book" "$dir/book.tsv" --hosts "$tmp/hosts" --jobs 1 "$@" > "$tmp/stdout" \
    2> "$tmp/stderr" < /dev/null || status=$?
  echo "   took $((SECONDS - started)) s"
}
check_pages() {  # NAME
  same "$1: exit status (one page fails)" 1 "$status"
  same "$1: each page composed once" "$outputs" "$(cut -f2 "$calls" | sort)"
  same "$1: statuses" "$(printf '1\n'; printf '0\n%.0s' $pages)" "$(report_column "$report" 5)"
  local i
  for i in $pages; do
    check "$1: page $i bytes as a direct call's" cmp -s "$tmp/direct/$i.picture" "$dir/out/第 $i 页.jpg"
    same "$1: page $i log" "$(sort "$tmp/direct/$i.out" "$tmp/direct/$i.err")" "$(sort "$report.logs/$((i + 1)).log")"
  done
}

echo "-- two logins, with a contact sheet"
sheet=$tmp/sheet.html
run_book --sheet "$sheet"
check_pages "two logins"
same "the sheet lists the report's pages, saved ones with previews" "$(report_rows "$report")" "$(sheet_rows "$sheet")"
same "the sheet names both hosts" $'book-a\nbook-b' \
  "$(grep -o '<p class="meta">[0-9.]* s &middot; book-[ab]</p>' "$sheet" | grep -o 'book-[ab]' | sort -u)"
same "pages ran through both ports" "$(printf '%s\n' "$port_a" "$port_b" | sort)" "$(cut -f1 "$calls" | sort -u)"
same "the report names both hosts" $'book-a\nbook-b' "$(report_column "$report" 7 | sort -u)"
for login in "book-a $port_a" "book-b $port_b"; do
  read -r host port <<< "$login"
  same "pages reported on $host ran there" \
    "$(awk -F'\t' -v p="$port" '$1 == p { print $2 }' "$calls" | sort)" \
    "$(awk -F'\t' -v h="$host" 'NR > 1 && $7 == h { print $3 }' "$report" | sort)"
done

echo "-- --check over the two logins"
# Every page has an error (page.json's photo has no window): each is said
# after its manifest line, and nothing is composed or written.
before=$(md5sum "$report" "$sheet")
: > "$calls"
status=0
MONTAJA=$tmp/montaja "$book" "$dir/book.tsv" --hosts "$tmp/hosts" --jobs 1 --check --sheet "$sheet" > "$tmp/stdout" \
  2> "$tmp/stderr" < /dev/null || status=$?
same "--check: exit status" 1 "$status"
same "--check: each page checked once, none composed" "$(printf 'missing-picture.json\n'; printf 'page.json\n%.0s' $pages)" \
  "$(cut -f2 "$calls" | sort)"
same "--check: checked through both ports" "$(printf '%s\n' "$port_a" "$port_b" | sort)" "$(cut -f1 "$calls" | sort -u)"
check "--check: the missing picture, after its line and job" \
  grep -qxF "$dir/book.tsv:1: missing-picture.json: desc_file.elements[0].image.src: error: .//later.png: No such file or directory; the element fails and no page is saved: give a JPEG, PNG, BMP, TIFF or WebP picture that is there" "$tmp/stderr"
same "--check: each page's finding in manifest order" "$(seq 2 7)" \
  "$(grep -F ': page.json: desc_file.elements[1].image: error: no "mask"' "$tmp/stderr" | sed -E 's/.*book.tsv:([0-9]+): .*/\1/')"
same "--check: the summary" "montaja-book: 7 of 7 pages in $dir/book.tsv have errors; nothing was composed" \
  "$(tail -n 1 "$tmp/stderr")"
same "--check: report and sheet untouched" "$before" "$(md5sum "$report" "$sheet")"

echo "-- MONTAJA_COLOR_MANAGED=1 reaches every host"
# Colour-managed pages declare sRGB: other bytes than the pages above.
for i in $pages; do
  MONTAJA_COLOR_MANAGED=1 direct_call "$dir" "$tmp/direct/managed-$i" page.json "out/第 $i 页.jpg" $((100 + 20 * i))
  mv "$dir/out/第 $i 页.jpg" "$tmp/direct/managed-$i.picture"
done
check "a colour-managed page differs" bash -c '! cmp -s "$1" "$2"' _ "$tmp/direct/1.picture" "$tmp/direct/managed-1.picture"
MONTAJA_COLOR_MANAGED=1 run_book
same "colour-managed: exit status (one page fails)" 1 "$status"
same "colour-managed: pages ran through both ports" "$(printf '%s\n' "$port_a" "$port_b" | sort)" "$(cut -f1 "$calls" | sort -u)"
for i in $pages; do
  check "colour-managed: page $i bytes as a direct call's" \
    cmp -s "$tmp/direct/managed-$i.picture" "$dir/out/第 $i 页.jpg"
done

echo "-- --strict and MONTAJA_CONSOLE reach every host"
# page.json's photo has no window: an error, which --strict refuses.
for i in $pages; do
  direct_call "$dir" "$tmp/direct/strict-$i" --strict page.json "out/第 $i 页.jpg" $((100 + 20 * i))
done
MONTAJA_CONSOLE=utf-8 run_book --strict
same "--strict: exit status" 1 "$status"
same "--strict: pages ran through both ports" "$(printf '%s\n' "$port_a" "$port_b" | sort)" "$(cut -f1 "$calls" | sort -u)"
same "--strict: every page composed with it" 7 "$(cut -f3 "$calls" | grep -c '^--strict ')"
same "--strict: every page refused as a direct call refuses it" \
  "$(printf '%s\n' 4 "$(cat "$tmp"/direct/strict-*.status)")" "$(report_column "$report" 5)"
same "MONTAJA_CONSOLE on every host" utf-8 "$(cut -f4 "$calls" | sort -u)"

echo "-- logins written [N/]user@host:port"
printf '1/root@127.0.0.1:%s\n  root@127.0.0.1:%s  \n' "$port_a" "$port_b" > "$tmp/hosts"
run_book
check_pages "user@host:port"
same "pages ran through both ports" "$(printf '%s\n' "$port_a" "$port_b" | sort)" "$(cut -f1 "$calls" | sort -u)"
same "the report names the address" "127.0.0.1" "$(report_column "$report" 7 | sort -u)"
printf '# two logins to this machine\nbook-a\nbook-b\n' > "$tmp/hosts"

echo "-- book-b's port closed"
kill "$sshd_pid"
wait "$sshd_pid" 2>/dev/null || true
check "book-b refuses logins" bash -c '! $PARALLEL_SSH book-b true 2>/dev/null'
run_book
check_pages "one login down"
same "every page ran through book-a" "$port_a" "$(cut -f1 "$calls" | sort -u)"
same "the report names book-a only" "book-a" "$(report_column "$report" 7 | sort -u)"

echo "-- no login works"
printf 'book-b\n' > "$tmp/hosts"
run_book
same "exit status" 1 "$status"
same "no page composed" 0 "$(wc -l < "$calls")"
same "a row for every page, each naming the host that could not run it" \
  "$(printf 'montaja-book: the page could not be run on book-b (exit 255, signal 0)\n%.0s' $(seq 7))" \
  "$(report_column "$report" 8)"

finish

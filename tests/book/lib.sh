# shellcheck shell=bash
# Shared by the montaja-book tests: checks with a tally, a folder of small
# pages, direct montaja calls to compare against, and a montaja stand-in
# that records every call before running the real one.
#   source tests/book/lib.sh BUILD_DIR
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
book=$build/montaja-book
montaja=$build/montaja
[[ -x $book && -x $montaja ]] || { echo "no $book or $montaja: build first" >&2; exit 1; }

tmp=$(mktemp -d)
cleanups=()
cleanup() {
  local step
  for step in "${cleanups[@]}"; do eval "$step" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
on_exit() { cleanups+=("$1"); }  # a command to run before the folder goes

passed=0 failed=0
check() {  # NAME COMMAND...: the command must succeed
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name" >&2
  fi
}
same() {  # NAME EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3" >&2
  fi
}
finish() {
  echo "${0##*/}: $passed checks passed, $failed failed"
  ((failed == 0))
}

# A folder of small job files beside the example pictures: page.json (a
# picture page), missing-picture.json (names later.png, absent until a test
# adds it) and unparsable.json.
make_pages() {  # DIR
  mkdir -p "$1"
  cp "$root"/examples/*.jpg "$root"/examples/*.png "$1"/
  cat > "$1/page.json" <<'EOF'
{"desc_file": {"w": 300, "h": 200, "elements": [
  {"background": {"x": 0, "y": 0, "w": 300, "h": 200, "color": 15790320, "src": "paper.jpg"}},
  {"image": {"src": "photo-harbour.jpg", "x": 20, "y": 20, "w": 160, "h": 110, "r": 4}},
  {"decoration": {"src": "ornament.png", "x": 200, "y": 110, "w": 70, "h": 70, "r": 15, "alpha": 0.8}}]}}
EOF
  cat > "$1/missing-picture.json" <<'EOF'
{"desc_file": {"w": 120, "h": 80, "elements": [{"image": {"src": "later.png", "w": 60, "h": 40}}]}}
EOF
  printf '{"desc_file": {"w": 120,' > "$1/unparsable.json"
}

# Calls montaja with ARGS in DIR as a person would; leaves the output where
# it is and puts status, standard output and standard error in PREFIX.*.
direct_call() {  # DIR PREFIX ARGS...
  local dir=$1 prefix=$2 status=0
  shift 2
  (cd "$dir" && "$montaja" "$@" > "$prefix.out" 2> "$prefix.err" < /dev/null) || status=$?
  echo "$status" > "$prefix.status"
}

# A montaja that appends "PORT<TAB>OUTPUT<TAB>ARGS<TAB>CONSOLE" to CALLS
# (PORT: the ssh server port it was reached through, empty when local;
# OUTPUT: its second argument, the job under an option; ARGS: all of them;
# CONSOLE: its MONTAJA_CONSOLE, "unset" when unset), waits DELAY seconds,
# then runs the real one.
counting_montaja() {  # PATH CALLS [DELAY]
  cat > "$1" <<EOF
#!/usr/bin/env bash
printf '%s\t%s\t%s\t%s\n' "\${SSH_CONNECTION##* }" "\$2" "\$*" "\${MONTAJA_CONSOLE-unset}" >> '$2'
sleep ${3:-0}
exec '$montaja' "\$@"
EOF
  chmod +x "$1"
}

# The rows of a report without its header, field NUMBER of each.
report_column() {  # REPORT NUMBER
  tail -n +2 "$1" | cut -f "$2"
}

# Line, status and " none" where there is no preview, for each page a
# contact sheet lists as finished.
sheet_rows() {  # SHEET
  grep -o '<article id="line-[0-9]*" class="[a-z]*" data-line="[0-9]*" data-status="[0-9][0-9]*"><[^>]*>' "$1" |
    sed -E 's/.*data-line="([0-9]+)" data-status="([0-9]+)"><(a|div) class="thumb( none)?".*/\1 \2\4/'
}
# The same from a report: a saved JPEG page has a preview.
report_rows() {  # REPORT
  tail -n +2 "$1" | sort -n | awk -F'\t' '{ print $1, $5 (($5 == 0 && $3 ~ /\.jpg$/) ? "" : " none") }'
}

# Starts COMMAND in the background in a session of its own, so that what is
# left of it can be seen afterwards; sets pid (which is the session's id).
start_session() {  # COMMAND...
  setsid "$@" &
  pid=$!
  on_exit "pkill -KILL -s $pid"
  local _
  for _ in $(seq 50); do
    [[ $(ps -o sid= -p "$pid" | tr -d ' ') == "$pid" ]] && return
    sleep 0.1
  done
  echo "FAIL: $1 did not start a session" >&2
  exit 1
}

# Sends SIGNAL (TERM unless given) to the session leader, waits for it;
# sets status.
interrupt_session() {  # [SIGNAL]
  kill -"${1:-TERM}" "$pid" 2>/dev/null || true
  timeout 20 tail --pid="$pid" -f /dev/null || true
  status=0
  wait "$pid" || status=$?
}

# Dead children wait for init to reap them (a container's may be slow).
session_gone() {
  ! ps -s "$pid" -o stat= | grep -qv '^Z'
}

#!/usr/bin/env bash
# Times montaja against the plain baseline on the benchmark page, or a proof
# of the page against the page itself.
#   bench/run-page.sh [RUNS]     (default 7 runs each, after one warm-up each)
#   bench/run-page.sh RUNS --proof=4      the proof at 1/4 against the page
#   bench/run-page.sh RUNS --colour       the page with Display P3 photos,
#                                         colour-managed against not
#   bench/run-page.sh RUNS --colour-background   the same, its background
#                                         tagged Display P3 too
#   bench/run-page.sh RUNS --heic         a 48-megapixel phone HEIC (a grid of
#                                         512 x 512 tiles written by heif-enc)
#                                         placed in a 1020 x 765 box, against
#                                         heif-dec converting it to a JPEG
#   BUILD=build-speed bench/run-page.sh   times the programs of another build tree
# Prints the median wall time, CPU time and peak memory of each program and
# the median of the per-pair ratios montaja / plain. Runs alternate, so both
# programs see the same machine load.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
proof=${2:-}
build=${BUILD:-build}
if [ "$build" = build ]; then
  scripts/build.sh >/dev/null
else
  cmake --build "$build" -j2 --target montaja montaja-heif montaja_bench_plain montaja_bench_workload \
    montaja_bench_p3_profile >/dev/null
fi
work=build/bench-page
if [ ! -f "$work/page.json" ]; then
  mkdir -p "$work"
  echo "generating the workload in $work ..."
  "$build"/bench/montaja_bench_workload "$work"
fi
measure() {  # prints: wall cpu peak_kib
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$work/time.txt"
}
# The same page with every photo tagged Display P3 (an APP2 profile after
# APP0), and its background too when asked, and its colour-managed job.
tag_photos_p3() {
  local tagged=build/bench-page-p3$1
  rm -rf "$tagged"
  mkdir -p "$tagged"
  "$build"/bench/montaja_bench_p3_profile "$tagged/p3.icc"
  python3 - "$work" "$tagged" "$1" <<'PY'
import json, os, struct, sys
work, tagged, background = sys.argv[1], sys.argv[2], sys.argv[3] == "-background"
icc = open(os.path.join(tagged, "p3.icc"), "rb").read()
app2 = b"\xff\xe2" + struct.pack(">H", 16 + len(icc)) + b"ICC_PROFILE\0\x01\x01" + icc
tag = ("photo", "background") if background else ("photo",)
for name in os.listdir(work):
    source = os.path.join(work, name)
    if name.endswith(".jpg") and name.startswith(tag):
        data = open(source, "rb").read()
        at = 4 + struct.unpack(">H", data[4:6])[0] if data[2:4] == b"\xff\xe0" else 2
        open(os.path.join(tagged, name), "wb").write(data[:at] + app2 + data[at:])
    elif name.endswith((".png", ".jpg")) and name != "page.json" and not name.startswith(
            ("montaja", "plain", "proof", "managed")):
        os.symlink(os.path.abspath(source), os.path.join(tagged, name))
job = json.load(open(os.path.join(work, "page.json")))
json.dump(job, open(os.path.join(tagged, "page.json"), "w"))
job["colorManaged"] = True
json.dump(job, open(os.path.join(tagged, "page-managed.json"), "w"))
PY
  echo "$tagged"
}
# A 48-megapixel phone's picture (8064 x 6048, 16 x 12 tiles, the last
# overhanging) coded by heif-enc as phones code it, and a page showing it.
phone_heic() {
  local phone=build/bench-page-heic libheif
  libheif=$(bash scripts/heif/build-linux.sh)/full/bin
  if [ ! -f "$phone/phone.heic" ]; then
    rm -rf "$phone"
    mkdir -p "$phone/tiles"
    "$build"/bench/montaja_bench_workload "$phone/tiles" 8064 6048 512
    "$libheif"/heif-enc -q 80 -T --tiled-image-width 8064 --tiled-image-height 6048 \
      -o "$phone/phone.heic" "$phone/tiles/tile-00-00.png" >/dev/null
    rm -rf "$phone/tiles"
    cat > "$phone/page.json" <<'JSON'
{"colorManaged": true, "desc_file": {"w": 1100, "h": 845, "elements": [
  {"image": {"src": "phone.heic", "x": 40, "y": 40, "w": 1020, "h": 765}}]}}
JSON
  fi
  echo "$phone $libheif"
}
if [ "$proof" = --heic ]; then
  read -r phone libheif < <(phone_heic)
  names=(montaja heif-dec)
  montaja() { measure "$build"/montaja "$phone/page.json" "$phone/montaja.jpg"; }
  plain() { measure "$libheif"/heif-dec "$phone/phone.heic" "$phone/heif-dec.jpg"; }
elif [ "$proof" = --colour ] || [ "$proof" = --colour-background ]; then
  tagged=$(tag_photos_p3 "${proof#--colour}")
  names=(managed plain)
  montaja() { measure "$build"/montaja "$tagged/page-managed.json" "$work/managed.jpg"; }
  plain() { measure "$build"/montaja "$tagged/page.json" "$work/montaja.jpg"; }
elif [ -n "$proof" ]; then
  names=("proof ${proof#--proof=}" page)
  montaja() { measure "$build"/montaja "$proof" "$work/page.json" "$work/proof.jpg"; }
  plain() { measure "$build"/montaja "$work/page.json" "$work/montaja.jpg"; }
else
  names=(montaja plain)
  montaja() { measure "$build"/montaja "$work/page.json" "$work/montaja.jpg"; }
  plain() { measure "$build"/bench/montaja_bench_plain "$work/page.json" "$work/plain.jpg"; }
fi
montaja >/dev/null; plain >/dev/null
: > "$work/results.txt"
for _ in $(seq "$runs"); do
  echo "$(montaja) $(plain)" >> "$work/results.txt"
done
python3 - "$work/results.txt" "${names[@]}" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
first, second = sys.argv[2], sys.argv[3]
med = lambda i: statistics.median(r[i] for r in rows)
ratio = lambda i: statistics.median(r[i] / r[i + 3] for r in rows)
print(f"{'':8} {'wall s':>8} {'cpu s':>8} {'peak MiB':>9}")
print(f"{first:8} {med(0):8.2f} {med(1):8.2f} {med(2) / 1024:9.1f}")
print(f"{second:8} {med(3):8.2f} {med(4):8.2f} {med(5) / 1024:9.1f}")
print(f"{'ratio':8} {ratio(0):8.2f} {ratio(1):8.2f} {ratio(2):9.2f}   (median of {len(rows)} pairs)")
PY

#!/usr/bin/env bash
# Soak check (outside CI): composes the bundled example page RUNS times
# (default 500) with the Release build and shows that nothing builds up:
#   - the peak resident memory (VmHWM) of the last ten runs equals that of
#     the first ten;
#   - no file descriptor the run opened is still open when it ends;
#   - no temporary file is left in the output folder or in TMPDIR.
# The memory and the open descriptors are read inside each process as it
# ends, by a small library preloaded into it (no debugger, no extra package).
#   scripts/soak.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-500}
scripts/build.sh >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out" "$work/tmp"

# At process end (after main and the program's static destructors): one
# line "<VmHWM in kB> <each descriptor opened during the run and still open,
# with its target>". Descriptors inherited from the caller are left out.
cat >"$work/exit_report.cpp" <<'EOF'
#include <dirent.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

static std::set<int>& inherited() {
  static std::set<int> fds;
  return fds;
}

template <typename Visit>
static void forEachOpen(Visit visit) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(fds)) visit(std::atoi(entry->d_name));
  }
  closedir(fds);
}

__attribute__((constructor)) static void snapshot() {
  forEachOpen([](int fd) { inherited().insert(fd); });
}

__attribute__((destructor)) static void report() {
  const char* path = std::getenv("MONTAJA_SOAK_REPORT");
  if (path == nullptr) return;
  std::string line;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char text[256];
    while (std::fgets(text, sizeof text, status)) {
      if (std::strncmp(text, "VmHWM:", 6) == 0) line = std::to_string(std::atol(text + 6));
    }
    std::fclose(status);
  }
  forEachOpen([&](int fd) {
    if (inherited().count(fd)) return;
    char target[512] = "?";
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0) target[n] = '\0';
    line += " " + std::to_string(fd) + "=" + target;
  });
  if (std::FILE* out = std::fopen(path, "a")) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
  }
}
EOF
g++ -shared -fPIC -O2 -o "$work/exit_report.so" "$work/exit_report.cpp"

echo "composing examples/page.json $runs times"
for ((i = 1; i <= runs; i++)); do
  if ! TMPDIR="$work/tmp" MONTAJA_SOAK_REPORT="$work/report" LD_PRELOAD="$work/exit_report.so" \
    build/montaja examples/page.json "$work/out/page.jpg" >/dev/null; then
    echo "run $i failed" >&2
    exit 1
  fi
done

failed=0
reported=$(wc -l <"$work/report")
peaks=$(cut -d' ' -f1 "$work/report")
first=$(head -n 10 <<<"$peaks" | sort -n | uniq | tr '\n' ' ')
last=$(tail -n 10 <<<"$peaks" | sort -n | uniq | tr '\n' ' ')
echo "runs reported:           $reported of $runs"
echo "peak memory, first ten:  ${first}kB"
echo "peak memory, last ten:   ${last}kB"
echo "peak memory, all runs:   $(sort -n <<<"$peaks" | head -n 1) to $(sort -n <<<"$peaks" | tail -n 1) kB"
# Runs differ by a few hundred kB (thread start-up, address layout); growth
# shows as the last ten all peaking above every one of the first ten.
if [[ "$reported" -ne "$runs" || "$(tail -n 10 <<<"$peaks" | sort -n | head -n 1)" -gt "$(head -n 10 <<<"$peaks" | sort -n | tail -n 1)" ]]; then
  echo "FAIL: the last runs peak above the first" >&2
  failed=1
fi
open=$(cut -s -d' ' -f2- "$work/report" | sort | uniq -c || true)
if [[ -n "$open" ]]; then
  echo "FAIL: descriptors open at exit (count, descriptors):" >&2
  echo "$open" >&2
  failed=1
else
  echo "descriptors left open:   none in any run"
fi
left=$(find "$work/out" "$work/tmp" -mindepth 1 ! -path "$work/out/page.jpg")
if [[ -n "$left" ]]; then
  echo "FAIL: files left behind:" >&2
  echo "$left" >&2
  failed=1
else
  echo "files left behind:       none (output folder holds only page.jpg; TMPDIR empty)"
fi
exit "$failed"

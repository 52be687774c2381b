#!/usr/bin/env bash
# Makes Debian source packages reachable for `apt-get source`: when apt knows
# no source index yet, copies this machine's own entries for its release with
# the type changed to deb-src (so no archive address is written anywhere but
# where the machine already keeps it), then updates the lists. Run as root.
set -euo pipefail

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
# The release's own source index, not its backports'.
if apt-get indextargets --format '$(CODENAME) $(TARGET_OF)' | grep -qx "$codename deb-src"; then
  exit 0
fi
parts=/etc/apt/sources.list.d
out_sources=$parts/montaja-deb-src.sources
out_list=$parts/montaja-deb-src.list

# deb822 files: copy each enabled "deb" paragraph whose suites are this
# release's (third-party repositories rarely serve sources).
shopt -s nullglob
files=("$parts"/*.sources)
files=("${files[@]/$out_sources}")
: >"$out_sources.new"
for file in "${files[@]}"; do
  # Not the project's own entries (backports has a source entry already).
  case $file in "" | "$parts"/montaja-*) continue ;; esac
  awk -v codename="$codename" '
    function flush() {
      if (para != "" && is_deb && for_release && enabled) printf "%s\n", para
      para = ""; is_deb = 0; for_release = 0; enabled = 1
    }
    BEGIN { enabled = 1 }
    /^[[:space:]]*$/ { flush(); next }
    /^#/ { next }
    /^Types:/ {
      is_deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/)
      para = para "Types: deb-src\n"; next
    }
    /^Suites:/ { for (i = 2; i <= NF; i++) if (index($i, codename) == 1) for_release = 1 }
    /^Enabled:/ { if (tolower($2) == "no") enabled = 0 }
    { para = para $0 "\n" }
    END { flush() }' "$file" >>"$out_sources.new"
done
mv "$out_sources.new" "$out_sources"
[ -s "$out_sources" ] || rm -f "$out_sources"

# One-line format: "deb [options] URI SUITE COMPONENTS..." for this release.
: >"$out_list.new"
for file in /etc/apt/sources.list "$parts"/*.list; do
  [ -f "$file" ] || continue
  case $file in "$parts"/montaja-*) continue ;; esac
  awk -v codename="$codename" '
    $1 == "deb" {
      i = 2
      if ($i ~ /^\[/) while ($i !~ /\]$/) i++
      i++  # URI
      if (index($(i + 1), codename) == 1) { $1 = "deb-src"; print }
    }' "$file" >>"$out_list.new"
done
mv "$out_list.new" "$out_list"
[ -s "$out_list" ] || rm -f "$out_list"

if [ ! -e "$out_sources" ] && [ ! -e "$out_list" ]; then
  echo "enable-deb-src: no apt entry for $codename to copy" >&2
  exit 1
fi
apt-get update -qq

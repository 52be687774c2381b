#!/usr/bin/env bash
# Makes this release's backports reachable, binary and source: copies the
# machine's own entry for the release's main suite with the suite changed to
# <codename>-backports (so no archive address is written anywhere but where
# the machine already keeps it), then updates the lists. Backports are never
# installed unless asked for by name and suite. Run as root.
set -euo pipefail

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
suite=$codename-backports
if apt-cache policy 2>/dev/null | grep -q " $suite/"; then
  exit 0
fi

parts=/etc/apt/sources.list.d
out_sources=$parts/montaja-backports.sources
out_list=$parts/montaja-backports.list

# deb822 files: each enabled paragraph that serves the release itself.
shopt -s nullglob
: >"$out_sources.new"
for file in "$parts"/*.sources; do
  [ "$file" != "$out_sources" ] || continue
  awk -v codename="$codename" -v suite="$suite" '
    function flush() {
      if (para != "" && is_deb && for_release && enabled)
        printf "Types: deb deb-src\n%sSuites: %s\n\n", para, suite
      para = ""; is_deb = 0; for_release = 0; enabled = 1
    }
    BEGIN { enabled = 1 }
    /^[[:space:]]*$/ { flush(); next }
    /^#/ { next }
    /^Types:/ { is_deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/); next }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == codename) for_release = 1; next }
    /^Enabled:/ { if (tolower($2) == "no") enabled = 0 }
    { para = para $0 "\n" }
    END { flush() }' "$file" >>"$out_sources.new"
done
mv "$out_sources.new" "$out_sources"
[ -s "$out_sources" ] || rm -f "$out_sources"

# One-line format: "deb [options] URI SUITE COMPONENTS..." for the release.
: >"$out_list.new"
for file in /etc/apt/sources.list "$parts"/*.list; do
  [ -f "$file" ] && [ "$file" != "$out_list" ] || continue
  awk -v codename="$codename" -v suite="$suite" '
    $1 == "deb" {
      i = 2
      if ($i ~ /^\[/) while ($i !~ /\]$/) i++
      i++  # URI
      if ($(i + 1) == codename) {
        $(i + 1) = suite; print
        $1 = "deb-src"; print
      }
    }' "$file" >>"$out_list.new"
done
mv "$out_list.new" "$out_list"
[ -s "$out_list" ] || rm -f "$out_list"

if [ ! -e "$out_sources" ] && [ ! -e "$out_list" ]; then
  echo "enable-backports: no apt entry for $codename to copy" >&2
  exit 1
fi
apt-get update -qq

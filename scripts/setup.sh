#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing).
#   scripts/setup.sh [LIST...]
# Each LIST names a file of scripts/packages/ without its .txt (montaja,
# codecs, ...); without one, every list is installed. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

lists=()
if (($#)); then
  for name in "$@"; do
    [[ -f scripts/packages/$name.txt ]] || { echo "setup: no package list scripts/packages/$name.txt" >&2; exit 2; }
    lists+=("scripts/packages/$name.txt")
  done
else
  lists=(scripts/packages/*.txt)
fi
wanted=$(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \n' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Without a sync after every file dpkg installs the build's few hundred
  # packages in about half the time; a crash mid-install is the only risk.
  apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io \
    "${missing[@]}" >/dev/null
fi

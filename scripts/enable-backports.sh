#!/usr/bin/env bash
# Makes this release's backports reachable, binary and source: copies the
# machine's own entry for the release's main suite with the suite changed
# to <codename>-backports (scripts/lib/apt-entries.sh), then updates the
# lists. apt installs nothing from backports unless asked for it by name
# and suite. Run as root.
set -euo pipefail
. "$(dirname "$0")/lib/apt-entries.sh"

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
if apt-cache policy 2>/dev/null | grep -q " $codename-backports/"; then
  exit 0
fi
copy_apt_entries montaja-backports "deb deb-src" "$codename-backports"
apt-get update -qq

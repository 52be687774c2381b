#!/usr/bin/env bash
# Makes Debian source packages reachable for `apt-get source`: when apt knows
# no source index of this release yet, copies the machine's own entries for
# the release with the type changed to deb-src (scripts/lib/apt-entries.sh),
# then updates the lists. Run as root.
set -euo pipefail
. "$(dirname "$0")/../lib/apt-entries.sh"

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
# The release's own source index, not its backports'.
if apt-get indextargets --format '$(CODENAME) $(TARGET_OF)' | grep -qx "$codename deb-src"; then
  exit 0
fi
copy_apt_entries montaja-deb-src deb-src
apt-get update -qq

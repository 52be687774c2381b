#!/usr/bin/env bash
# The release packages: scripts/release.sh builds the .deb and the Windows
# zip into build/release, and tests/release/release_tests.sh uses each as a
# shop would (installed, unpacked, under wine) and checks their notices.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh release
scripts/release.sh build/release
bash tests/release/release_tests.sh build build/windows-x86_64 build/winmsg-i686 build/release

#!/usr/bin/python3
"""reproducible_zip.py ZIP EPOCH FOLDER

Zips FOLDER (under its own name) so that the same files give the same
bytes: entries in sorted order, each dated EPOCH (seconds, UTC), with fixed
permissions (0755 for .exe, 0644 otherwise) and compression.
"""

import os
import sys
import time
import zipfile


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    archive, epoch, folder = argv[1], int(argv[2]), argv[3]
    # ZIP dates start in 1980 and carry no time zone.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    base = os.path.basename(os.path.normpath(folder))
    names = []
    for top, folders, files in os.walk(folder):
        folders.sort()
        names += [os.path.relpath(os.path.join(top, name), folder) for name in files]
    with zipfile.ZipFile(archive, "w") as out:
        for name in sorted(names):
            entry = zipfile.ZipInfo(f"{base}/{name}", date_time=stamp)
            entry.create_system = 3
            mode = 0o755 if name.endswith(".exe") else 0o644
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as data:
                out.writestr(entry, data.read(), compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

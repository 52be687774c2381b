#!/usr/bin/python3
"""THIRD-PARTY-NOTICES.txt of the Windows zip, and its check.

    third_party_notices.py write DEPS COMMIT PROGRAM=LINKED... > NOTICES
    third_party_notices.py check DEPS NOTICES PROGRAM=LINKED...

LINKED is a file listing what a program's link pulled in (linked-files.sh).
Each file is traced to the Debian source package it comes from: an archive
of DEPS (scripts/windows/deps.sh's output folder) by
packaging/windows/libraries.txt and DEPS/versions, with the licence from
that source package's debian/copyright, in the fetched sources beside the
folder; any other file (the MinGW-w64 runtime) by the installed Debian
package that holds it, with that package's copyright file. A file that
cannot be traced is an error: `write` makes no notices and `check` fails,
as it does when the notices lack a library a program links.
"""

import fnmatch
import os
import re
import subprocess
import sys
import tarfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIBRARIES = os.path.join(ROOT, "packaging", "windows", "libraries.txt")
COMMON_LICENSES = "/usr/share/common-licenses/"
RULE = "=" * 78


class Untraced(Exception):
    pass


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as table:
        for line in table:
            fields = line.split("#", 1)[0].split()
            if fields:
                rows.append((fields[0], fields[1]))
    return rows


def deps_versions(deps):
    with open(os.path.join(deps, "versions"), encoding="utf-8") as versions:
        return dict(line.split() for line in versions if line.strip())


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


class Library:
    """One Debian source package, what it gave each program, and its licence."""

    def __init__(self, source, version, licence, package=None):
        self.source, self.version, self.licence = source, version, licence
        self.packages = {package} if package else set()  # installed packages it came from
        self.files = {}  # program -> set of file names

    def header(self):
        return f"{self.source} {self.version}"

    def origin(self):
        if not self.packages:
            return ("cross-built from this Debian source package by scripts/windows/deps.sh; "
                    "licence from its debian/copyright")
        packages = sorted(self.packages)
        return (f"the MinGW-w64 toolchain's Debian packages {', '.join(packages)}, built from "
                f"this source package; licence from the copyright file of {packages[0]}")


def deps_library(deps, table, versions, path):
    name = os.path.basename(path)
    for pattern, source in table:
        if fnmatch.fnmatchcase(name, pattern):
            version = versions[source]
            upstream = version.split(":", 1)[-1]
            tarball = os.path.join(deps, "..", "..", "sources", f"{source}_{upstream}.debian.tar.xz")
            with tarfile.open(tarball) as tar:
                licence = tar.extractfile("debian/copyright").read().decode("utf-8")
            return Library(source, version, licence)
    raise Untraced(f"{path}: no line of {LIBRARIES} names this archive")


def owners(paths):
    """The installed package holding each path, for those a package holds."""
    listing = subprocess.run(["dpkg-query", "-S", *paths], capture_output=True, text=True).stdout
    found = {}
    for line in listing.splitlines():
        package, _, path = line.partition(": ")
        if not package.startswith("diversion by "):
            found[path] = package.split(",")[0].strip()
    return found


def package_library(package):
    source, version = run("dpkg-query", "-W", "-f=${source:Package} ${source:Version}",
                          package).split()
    with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8") as copyright_file:
        return Library(source, version, copyright_file.read(), package)


def trace(deps, linked):
    """Libraries by source package, from PROGRAM=LINKED arguments."""
    table, versions = read_table(LIBRARIES), deps_versions(deps)
    deps_lib = os.path.realpath(os.path.join(deps, "lib")) + os.sep
    programs = []
    for argument in linked:
        program, listing = argument.split("=", 1)
        with open(listing, encoding="utf-8") as files:
            programs += [(program, line.strip()) for line in files if line.strip()]
    installed = owners([path for _, path in programs if not path.startswith(deps_lib)])
    libraries, errors = {}, []
    for program, path in programs:
        try:
            if path.startswith(deps_lib):
                library = deps_library(deps, table, versions, path)
            elif path in installed:
                library = package_library(installed[path])
            else:
                raise Untraced(f"{path}: no installed Debian package holds it")
        except Untraced as error:
            errors.append(str(error))
            continue
        known = libraries.setdefault(library.source, library)
        known.packages |= library.packages
        known.files.setdefault(program, set()).add(os.path.basename(path))
    return libraries, errors


def notices(libraries, commit):
    out = [
        "Third-party notices",
        "",
        "montaja.exe and winmsg.exe contain code of the libraries below, linked in",
        "statically. Each was built from the Debian source package and version",
        "named in its heading: the exact sources are that source package, which",
        "`apt-get source PACKAGE=VERSION` fetches from Debian 12's archive (or,",
        "once the archive serves a later update only, from Debian's snapshot",
        "archive), and montaja's repository at commit",
        commit + ",",
        "whose scripts/windows/deps.sh fetches and builds the libraries and whose",
        "scripts/build-windows.sh (cmake/montaja-windows.cmake) links montaja.exe",
        "with them. Where a licence (the LGPL of libheif and libde265) lets you",
        "modify a library and relink the program with it, these are the means; the",
        "distributor of this zip provides montaja's source of that commit on request.",
        "Licence texts a copyright file refers to in /usr/share/common-licenses/ are",
        "reproduced at the end.",
        "",
    ]
    for library in sorted(libraries.values(), key=lambda entry: entry.source):
        out += [RULE, library.header(), RULE, "Origin: " + library.origin()]
        for program in sorted(library.files):
            out.append(f"Linked into {program}: " + ", ".join(sorted(library.files[program])))
        out += ["", library.licence.rstrip("\n"), ""]
    referenced = sorted({name for library in libraries.values()
                         for name in re.findall(re.escape(COMMON_LICENSES) + r"([A-Za-z0-9.+-]*[A-Za-z0-9+])",
                                                library.licence)})
    texts = {}  # real path -> the names that refer to it (GPL is GPL-3)
    for name in referenced:
        path = COMMON_LICENSES + name
        if os.path.isfile(path):
            texts.setdefault(os.path.realpath(path), []).append(path)
    for real, paths in sorted(texts.items()):
        with open(real, encoding="utf-8") as text:
            out += [RULE, ", ".join(paths), RULE, "", text.read().rstrip("\n"), ""]
    return "\n".join(out) + "\n"


def headers(text):
    lines = text.splitlines()
    return {lines[i + 1] for i in range(len(lines) - 2) if lines[i] == RULE and lines[i + 2] == RULE}


def main(argv):
    if len(argv) < 4 or argv[1] not in ("write", "check"):
        sys.stderr.write(__doc__)
        return 2
    mode, deps = argv[1], argv[2]
    libraries, errors = trace(deps, argv[4:])
    if mode == "write":
        if errors:
            sys.stderr.write("".join(f"notices: {error}\n" for error in errors))
            return 1
        sys.stdout.write(notices(libraries, argv[3]))
        return 0
    with open(argv[3], encoding="utf-8") as text:
        listed = headers(text.read().replace("\r\n", "\n"))
    for library in libraries.values():
        if library.header() not in listed:
            errors.append(f"{library.header()} is linked into {', '.join(sorted(library.files))} "
                          f"but has no section in {argv[3]}")
    for error in errors:
        print(f"notices: {error}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env bash
# Packs a built native tree as montaja_VERSION_ARCH.deb:
#   scripts/release/deb.sh BUILD_DIR OUTPUT_DIR
# The tree `cmake --install --strip` makes under /usr, with Debian's
# compressed man pages and changelog, the machine-readable copyright file,
# and the runtime dependencies dpkg-shlibdeps finds in the binaries.
# Files dated from the commit (SOURCE_DATE_EPOCH), owned by root. Prints the
# package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
out=$(realpath "$2")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "deb: no project version in $build/CMakeCache.txt; configure it first" >&2; exit 2; }
arch=$(dpkg --print-architecture)
maintainer=${MONTAJA_MAINTAINER:-montaja developers <montaja@example.org>}
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}

work=$(mktemp -d "${TMPDIR:-/tmp}/montaja-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Where dpkg-shlibdeps expects the package's files.
tree=$work/debian/montaja
DESTDIR=$tree cmake --install "$build" --prefix /usr --strip >/dev/null

doc=$tree/usr/share/doc/montaja
gzip -9n "$tree"/usr/share/man/man1/*.1
install -m 644 "$root/packaging/debian/copyright" "$doc/copyright"
printf 'montaja (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")" |
  gzip -9n >"$doc/changelog.gz"
install -D -m 644 "$root/packaging/debian/lintian-overrides" "$tree/usr/share/lintian/overrides/montaja"

# dpkg-shlibdeps reads the package's name from a control file of the
# source, and finds the package's root by its DEBIAN folder.
mkdir -p "$tree/DEBIAN"
printf 'Source: montaja\n\nPackage: montaja\nArchitecture: any\n' >"$work/debian/control"
shlibs=$(cd "$work" && dpkg-shlibdeps -O debian/montaja/usr/lib/montaja/montaja debian/montaja/usr/lib/montaja/*.so |
  sed -n 's/^shlibs:Depends=//p')

(cd "$tree" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$tree/DEBIAN/md5sums"
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s|@MAINTAINER@|$maintainer|" \
  -e "s/@INSTALLED_SIZE@/$(du -sk --exclude=DEBIAN "$tree" | cut -f1)/" -e "s/@SHLIBS@/$shlibs/" \
  "$root/packaging/debian/control.in" >"$tree/DEBIAN/control"
chmod 644 "$tree/DEBIAN/"*
find "$tree" -type d -exec chmod 755 {} +
find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p "$out"
package=$out/montaja_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$tree" "$package" >/dev/null
echo "$package"

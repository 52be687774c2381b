# Sourced: fetches libheif 1.19's Debian source from this release's
# backports into $sources (kept there) and unpacks it on request. Both
# builds, Linux and Windows, compile this one source, so that both run the
# same HEIF code.
#   libheif_version            prints the Debian version fetched
#   libheif_unpack <folder>    unpacks it (with Debian's patches) there
# Needs $root (the repository) and $sources. Run as root (apt).

libheif_upstream=1.19.7

libheif_version() {
  local memo=$sources/libheif-$libheif_upstream.picked version
  if [ -s "$memo" ]; then cat "$memo"; return; fi
  bash "$root/scripts/enable-backports.sh"
  # The newest Debian revision of that upstream release that is served.
  for version in $(apt-cache showsrc libheif | sed -n "s/^Version: \(${libheif_upstream//./\\.}-.*\)/\1/p" | sort -urV); do
    # The archive may serve a revision's tarballs while its .dsc is
    # missing: apt checks each file it fetches against the signed index,
    # so the tarballs alone are as trustworthy.
    (cd "$sources" && apt-get source -qq -d --only-source "libheif=$version" >/dev/null 2>&1) || true
    if [ -f "$sources/libheif_$libheif_upstream.orig.tar.gz" ] &&
       [ -f "$sources/libheif_$version.debian.tar.xz" ]; then
      echo "$version" >"$memo"
      echo "$version"
      return
    fi
  done
  echo "libheif: no source of libheif $libheif_upstream can be fetched from backports" >&2
  return 1
}

libheif_unpack() {  # libheif_unpack <folder>
  local into=$1 version
  version=$(libheif_version)
  rm -rf "$into"
  mkdir -p "$into"
  tar -xzf "$sources/libheif_$libheif_upstream.orig.tar.gz" -C "$into" --strip-components=1
  tar -xJf "$sources/libheif_$version.debian.tar.xz" -C "$into"
  if [ -f "$into/debian/patches/series" ]; then
    local patch
    while read -r patch; do
      case $patch in ''|'#'*) continue ;; esac
      patch -d "$into" -p1 -s <"$into/debian/patches/$patch"
    done <"$into/debian/patches/series"
  fi
}

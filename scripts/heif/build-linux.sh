#!/usr/bin/env bash
# Builds libheif 1.19 from Debian's backports source as static libraries
# for the Linux build, once per machine and key, and prints their folder:
#   ${MONTAJA_CACHE:-$HOME/.cache/montaja}/linux-x86_64/libheif-<key>
# with two builds of the one source inside:
#   decode/  the HEIC and AVIF decoders alone (libde265, dav1d), for
#            montaja's HEIF module: no encoder, no plugin loading, so the
#            module runs only the code it was built with;
#   full/    the same with the HEVC and AV1 encoders (x265, aom) and
#            libheif's example programs (heif-enc, heif-dec, heif-info),
#            for the tests, the fuzzers' pictures and the benchmark.
# libde265, dav1d, x265 and aom are Debian 12's own shared libraries, so
# the module needs nothing beyond a plain Debian 12. The key covers the
# source and library versions, this script's and source.sh's commands and
# the compiler. CMake runs it when configuring; run as root (apt).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${MONTAJA_CACHE:-$HOME/.cache/montaja}
sources=$cache/sources
mkdir -p "$sources"
. "$root/scripts/heif/source.sh"

# One build at a time: configures of several build trees may run at once.
mkdir -p "$cache/linux-x86_64"
exec 9>"$cache/linux-x86_64/libheif.lock"
flock 9
version=$(libheif_version)
key=$(
  echo "libheif=$version"
  dpkg-query -W -f='${Package}=${Version}\n' libde265-dev libdav1d-dev libx265-dev libaom-dev
  grep -hv '^[[:space:]]*#' "$0" "$root/scripts/heif/source.sh"
  c++ --version | head -n 1
  cmake --version | head -n 1
)
key=$(sha256sum <<<"$key" | cut -c1-16)
prefix=$cache/linux-x86_64/libheif-$key
if [ -f "$prefix/complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "libheif: building $version from source, once for this machine" >&2
work=$prefix.work
rm -rf "$work" "$prefix"
libheif_unpack "$work/src"

build() {  # build <variant> <cmake options...>
  local variant=$1; shift
  cmake -S "$work/src" -B "$work/$variant" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2" -DCMAKE_CXX_FLAGS_RELEASE="-O2" \
    -DCMAKE_INSTALL_PREFIX="$prefix/$variant" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DENABLE_PLUGIN_LOADING=OFF -DWITH_HEADER_COMPRESSION=ON -DBUILD_TESTING=OFF \
    -DWITH_GDK_PIXBUF=OFF -DWITH_LIBSHARPYUV=OFF -DWITH_FUZZERS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Brotli=ON \
    -DWITH_LIBDE265=ON -DWITH_DAV1D=ON -DWITH_AOM_DECODER=OFF -DWITH_OpenH264_DECODER=OFF \
    -DWITH_FFMPEG_DECODER=OFF -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF \
    -DWITH_OpenJPEG_DECODER=OFF -DWITH_OpenJPEG_ENCODER=OFF -DWITH_OPENJPH_ENCODER=OFF \
    -DWITH_KVAZAAR=OFF -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF -DWITH_UNCOMPRESSED_CODEC=OFF \
    "$@" >"$work/$variant.configure.log" 2>&1 ||
    { tail -n 30 "$work/$variant.configure.log" >&2; return 1; }
  cmake --build "$work/$variant" -j"$(nproc)" >"$work/$variant.build.log" 2>&1 ||
    { tail -n 30 "$work/$variant.build.log" >&2; return 1; }
  cmake --install "$work/$variant" >/dev/null
  for decoder in libde265 dav1d; do
    grep -q "Compiling '$decoder' as built-in backend" "$work/$variant.configure.log" ||
      { echo "libheif: the $variant build lacks $decoder" >&2; return 1; }
  done
}
build decode -DWITH_X265=OFF -DWITH_AOM_ENCODER=OFF -DWITH_EXAMPLES=OFF
build full -DWITH_X265=ON -DWITH_AOM_ENCODER=ON -DWITH_EXAMPLES=ON
for encoder in x265 aomenc; do
  grep -q "Compiling '$encoder' as built-in backend" "$work/full.configure.log" ||
    { echo "libheif: the full build lacks $encoder" >&2; exit 1; }
done
rm -rf "$work"
touch "$prefix/complete"
echo "$prefix"

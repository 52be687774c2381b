#!/usr/bin/env bash
# Cross-builds montaja.exe's libraries (zlib, libjpeg-turbo, libpng, libwebp,
# libtiff with the compressions Debian's links, jsoncpp, OpenCV core,
# imgproc and imgcodecs, lcms2, libheif with libde265 and dav1d) as static
# x86_64 Windows libraries from Debian's source packages, at the versions
# of the packages the Linux build links (libheif: the backports source the
# Linux build compiles too, scripts/heif/source.sh), so that both builds
# run the same library code.
#
# The result lives outside the clone, in
#   ${MONTAJA_CACHE:-$HOME/.cache/montaja}/windows-x86_64/<key>
# where the key covers the source versions, this script's commands (the
# build options; not its comments), the toolchain files and the compilers;
# a machine builds each key once.
# Prints that folder as its last line. Run as root (apt).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${MONTAJA_CACHE:-$HOME/.cache/montaja}
toolchain=$root/cmake/toolchain-mingw-x86_64-posix.cmake
host=x86_64-w64-mingw32
jobs=2

# Source package : the Debian 12 runtime package the Linux build loads.
packages=(
  zlib:zlib1g
  libjpeg-turbo:libjpeg62-turbo
  libpng1.6:libpng16-16
  libwebp:libwebp7
  xz-utils:liblzma5
  libzstd:libzstd1
  jbigkit:libjbig0
  lerc:liblerc4
  tiff:libtiff6
  libjsoncpp:libjsoncpp25
  opencv:libopencv-imgcodecs406
  lcms2:liblcms2-2
  libde265:libde265-0
  dav1d:libdav1d6
)

bash "$root/scripts/windows/enable-deb-src.sh"
sources=$cache/sources
mkdir -p "$sources"

# The source version of the installed runtime package. The archive keeps
# only the newest security update of a package, so when the installed one
# is gone the newest version it still serves stands in (same upstream
# release, later Debian patches). The choice is remembered per installed
# version, and its files stay in $sources.
pick_version() {  # pick_version <source package> <binary package>
  local source=$1 binary=$2 installed memo version
  installed=$(dpkg-query -W -f='${source:Version}' "$binary")
  memo=$sources/$source=$installed.picked
  if [ -s "$memo" ]; then cat "$memo"; return; fi
  for version in "$installed" $(apt-cache showsrc "$source" | sed -n 's/^Version: //p' | sort -urV); do
    if (cd "$sources" && apt-get source -qq -d --only-source "$source=$version" >/dev/null 2>&1); then
      [ "$version" = "$installed" ] ||
        echo "deps: $source $installed is no longer served; using $version" >&2
      echo "$version" >"$memo"
      echo "$version"
      return
    fi
  done
  echo "deps: no source of $source can be fetched" >&2
  return 1
}

declare -A version
for entry in "${packages[@]}"; do
  version[${entry%%:*}]=$(pick_version "${entry%%:*}" "${entry#*:}")
done
. "$root/scripts/heif/source.sh"
version[libheif]=$(libheif_version)

key=$(
  for entry in "${packages[@]}" libheif; do echo "${entry%%:*}=${version[${entry%%:*}]}"; done
  grep -hv '^[[:space:]]*#' "$0" "$toolchain" "$root/cmake/toolchain-mingw-common.cmake" \
    "$root/scripts/heif/source.sh"
  "$host-gcc-posix" --version | head -n 1
  nasm -v
  meson --version
)
key=$(sha256sum <<<"$key" | cut -c1-16)
prefix=$cache/windows-x86_64/$key
if [ -f "$prefix/complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$cache/windows-x86_64/$key.work
rm -rf "$work" "$prefix"
mkdir -p "$work"
cd "$work"
start=$SECONDS

# Runs a build command into a log, whose end shows when it fails.
logged() {  # logged <log file> <command...>
  local log=$1; shift
  "$@" >"$log" 2>&1 || { tail -n 30 "$log" >&2; return 1; }
}

# Unpacks a fetched source package (with Debian's patches) into $work and
# prints its folder.
unpack() {  # unpack <source package>
  local source=$1 dsc
  dsc=$(ls "$sources/${source}_${version[$source]#*:}.dsc")
  dpkg-source -q -x "$dsc" "$work/$source" >"$work/$source.unpack.log" 2>&1 ||
    { cat "$work/$source.unpack.log" >&2; return 1; }
  echo "$work/$source"
}

# Plain -O2 as Debian's builds use. Vector spills on the Windows stack are
# only 16-byte aligned (GCC cannot realign it under SEH), so the assembler
# turns aligned AVX moves into unaligned ones; the instructions' results
# are the same.
cflags="-O2 -Wa,-muse-unaligned-vector-move"
cmake_build() {  # cmake_build <source dir> <cmake options...>
  local src=$1; shift
  logged "$src/configure.log" cmake -S "$src" -B "$src/build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$cflags" -DCMAKE_CXX_FLAGS_RELEASE="$cflags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF --no-warn-unused-cli \
    "$@"
  logged "$src/build.log" cmake --build "$src/build" -j"$jobs"
  cmake --install "$src/build" >/dev/null
}
step() { echo "deps: $1 ${version[$1]} ($((SECONDS - start)) s)" >&2; }

# zlib has no Windows makefile in Debian's source; its configure script
# cross-builds the static library. UNALIGNED_OK as in Debian's build.
step zlib
src=$(unpack zlib)
(cd "$src" && CHOST=$host CC="$host-gcc-posix" AR="$host-ar" RANLIB="$host-ranlib" \
  CFLAGS="$cflags -DUNALIGNED_OK" logged configure.log ./configure --static --prefix="$prefix" &&
  logged build.log make -j"$jobs" libz.a && make install >/dev/null)

zlib_args=(-DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a")

step libjpeg-turbo
src=$(unpack libjpeg-turbo)
cmake_build "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON \
  -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
jpeg_args=(-DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a")

step libpng1.6
src=$(unpack libpng1.6)
cmake_build "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  "${zlib_args[@]}"
png_args=(-DPNG_PNG_INCLUDE_DIR="$prefix/include" -DPNG_LIBRARY="$prefix/lib/libpng16.a")

step libwebp
src=$(unpack libwebp)
cmake_build "$src" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
  -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF \
  -DWEBP_BUILD_LIBWEBPMUX=OFF
webp_args=(-DWEBP_INCLUDE_DIR="$prefix/include" -DWEBP_LIBRARY="$prefix/lib/libwebp.a")

# The compressions Debian's libtiff reads besides deflate, JPEG and WebP:
# LZMA, ZSTD, JBIG and LERC. Their headers declare DLL imports unless told
# the library is static (LZMA_API_STATIC, LERC_STATIC).
step xz-utils
src=$(unpack xz-utils)
cmake_build "$src"
step libzstd
src=$(unpack libzstd)
cmake_build "$src/build/cmake" -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF \
  -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=ON
# jbigkit has only a Unix makefile; its static library needs two files.
step jbigkit
src=$(unpack jbigkit)
logged "$src/build.log" make -C "$src/libjbig" CC="$host-gcc-posix" AR="$host-ar" CFLAGS="$cflags" libjbig.a
install -m 644 "$src/libjbig/libjbig.a" "$prefix/lib/"
install -m 644 "$src/libjbig/jbig.h" "$src/libjbig/jbig_ar.h" "$prefix/include/"
step lerc
src=$(unpack lerc)
cmake_build "$src"

# libtiff with every compression Debian's reads; libdeflate, which Debian's
# also links, only decodes deflate faster, to the same bytes.
step tiff
src=$(unpack tiff)
cmake_build "$src" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -Dtiff-deprecated=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dwebp=ON -Dold-jpeg=ON -Dpixarlog=ON \
  -Dlzma=ON -Dzstd=ON -Djbig=ON -Dlerc=ON -Dlibdeflate=OFF -Djpeg12=OFF \
  -DCMAKE_C_FLAGS_RELEASE="$cflags -DLZMA_API_STATIC -DLERC_STATIC" \
  -DWebP_INCLUDE_DIR="$prefix/include" -DWebP_LIBRARY="$prefix/lib/libwebp.a" \
  -DLIBLZMA_INCLUDE_DIR="$prefix/include" -DLIBLZMA_LIBRARY="$prefix/lib/liblzma.a" \
  -DZSTD_INCLUDE_DIR="$prefix/include" -DZSTD_LIBRARY="$prefix/lib/libzstd.a" \
  -DJBIG_INCLUDE_DIR="$prefix/include" -DJBIG_LIBRARY="$prefix/lib/libjbig.a" \
  -DLERC_INCLUDE_DIR="$prefix/include" -DLERC_LIBRARY="$prefix/lib/libLerc.a" \
  "${zlib_args[@]}" "${jpeg_args[@]}"
grep -qE 'LZMA2 support: +Requested:ON Availability:TRUE Support:TRUE' "$src/configure.log" &&
  grep -qE 'ZSTD support: +Requested:ON Availability:TRUE Support:TRUE' "$src/configure.log" &&
  grep -qE 'ISO JBIG support: +Requested:ON Availability:TRUE Support:TRUE' "$src/configure.log" &&
  grep -qE 'LERC support: +Requested:ON Availability:TRUE Support:TRUE' "$src/configure.log" ||
  { echo "deps: libtiff lacks a compression:" >&2; grep -E 'support:' "$src/configure.log" >&2; exit 1; }
tiff_args=(-DTIFF_INCLUDE_DIR="$prefix/include" -DTIFF_LIBRARY="$prefix/lib/libtiff.a")

step libjsoncpp
src=$(unpack libjsoncpp)
cmake_build "$src" -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF \
  -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF \
  -DJSONCPP_WITH_CMAKE_PACKAGE=OFF

# OpenCV: the three modules montaja uses, decoders JPEG, PNG, BMP (built in),
# TIFF and WebP on the libraries above, nothing bundled, nothing
# downloaded. CPU options as Debian's amd64 build: SSE2 baseline without
# SSE3, the default dispatch list. Its parallel loops run on the pthreads
# pool (winpthread); the configure script only looks for pthread.h on Unix.
step opencv
src=$(unpack opencv)
cmake_build "$src" -DBUILD_LIST=core,imgproc,imgcodecs \
  -DCPU_BASELINE=SSE2 -DCPU_BASELINE_DISABLE=SSE3 \
  -DWITH_PTHREADS_PF=ON -DHAVE_PTHREAD=1 -DWITH_OPENMP=OFF -DWITH_TBB=OFF \
  -DWITH_JPEG=ON -DWITH_PNG=ON -DWITH_TIFF=ON -DWITH_WEBP=ON \
  -DWITH_JASPER=OFF -DWITH_OPENJPEG=OFF -DWITH_OPENEXR=OFF -DWITH_GDAL=OFF -DWITH_GDCM=OFF \
  -DWITH_IMGCODEC_HDR=OFF -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PXM=OFF \
  -DWITH_IMGCODEC_PFM=OFF -DWITH_SPNG=OFF -DWITH_QUIRC=OFF \
  -DBUILD_ZLIB=OFF -DBUILD_PNG=OFF -DBUILD_JPEG=OFF -DBUILD_TIFF=OFF -DBUILD_WEBP=OFF \
  -DBUILD_OPENJPEG=OFF -DBUILD_JASPER=OFF -DBUILD_OPENEXR=OFF -DBUILD_ITT=OFF \
  -DBUILD_IPP_IW=OFF -DBUILD_PROTOBUF=OFF -DBUILD_TBB=OFF \
  -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_OPENCLAMDFFT=OFF -DWITH_OPENCLAMDBLAS=OFF \
  -DWITH_CUDA=OFF -DWITH_OPENVX=OFF -DWITH_DIRECTX=OFF -DWITH_VA=OFF -DWITH_VULKAN=OFF \
  -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF -DWITH_CAROTENE=OFF -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF \
  -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF -DWITH_DSHOW=OFF -DWITH_MSMF=OFF -DWITH_1394=OFF \
  -DWITH_V4L=OFF -DWITH_GPHOTO2=OFF -DWITH_OBSENSOR=OFF \
  -DWITH_WIN32UI=OFF -DWITH_GTK=OFF -DWITH_QT=OFF -DWITH_OPENGL=OFF -DWITH_VTK=OFF \
  -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
  -DBUILD_opencv_apps=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF \
  -DENABLE_PRECOMPILED_HEADERS=OFF -DBUILD_INFO_SKIP_TIMESTAMP=ON \
  -DOPENCV_GENERATE_PKGCONFIG=OFF -DOPENCV_DOWNLOAD_TRIES_LIST= \
  "${zlib_args[@]}" "${jpeg_args[@]}" "${png_args[@]}" "${webp_args[@]}" "${tiff_args[@]}"

# Colour management and the HEIC and AVIF decoders.
# lcms2: the library alone (its tools need libjpeg and libtiff), from
# Debian's configure script. On Windows its locks are critical sections.
step lcms2
src=$(unpack lcms2)
(cd "$src" && logged configure.log ./configure --host="$host" CC="$host-gcc-posix" \
  CFLAGS="$cflags" --prefix="$prefix" --enable-static --disable-shared --without-jpeg --without-tiff &&
  logged build.log make -j"$jobs" -C src install && make -C include install >/dev/null)

# libde265: the library, none of its programs (the encoder's objects stay
# in the archive, unlinked). Its SSE4.1 functions are built with -msse4.1
# and picked by CPUID at run time, as in Debian's build.
step libde265
src=$(unpack libde265)
cmake_build "$src" -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF -DDISABLE_SSE=OFF
"$host-nm" -A "$prefix/lib/libde265.a" | grep 'decctx.cc.obj: *U .*init_acceleration_functions_sse' >/dev/null ||
  { echo "deps: libde265 without its SSE4.1 functions" >&2; exit 1; }

# dav1d: Debian's release build, both bit depths, with its x86 assembly
# (nasm, win64 ABI); no tools or tests. Its threads are dav1d's own layer
# over Windows' (no winpthread).
step dav1d
src=$(unpack dav1d)
cat >"$work/meson-cross.txt" <<CROSS
[binaries]
c = '$host-gcc-posix'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
[built-in options]
c_args = ['${cflags// /\', \'}']
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS
logged "$src/configure.log" meson setup "$src/build" "$src" --cross-file "$work/meson-cross.txt" \
  --prefix="$prefix" --libdir=lib --buildtype=release --default-library=static \
  -Denable_asm=true -Denable_tools=false -Denable_tests=false -Denable_examples=false
logged "$src/build.log" ninja -C "$src/build" -j"$jobs" install
grep -qx '#define HAVE_ASM 1' "$src/build/config.h" || { echo "deps: dav1d without assembly" >&2; exit 1; }

# libheif with libde265 and dav1d built in, and Debian's deflate-compressed
# headers (zlib; no brotli, which the Linux build leaves out too); no
# encoders, plugins, examples or gdk-pixbuf loader. pkg-config
# sees this prefix only, never the machine's Linux libraries.
step libheif
src=$work/libheif
libheif_unpack "$src"
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig cmake_build "$src" -DWITH_EXAMPLES=OFF -DBUILD_TESTING=OFF \
  -DENABLE_PLUGIN_LOADING=OFF -DWITH_HEADER_COMPRESSION=ON -DWITH_GDK_PIXBUF=OFF \
  -DWITH_LIBSHARPYUV=OFF -DWITH_FUZZERS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Brotli=ON \
  -DWITH_LIBDE265=ON -DWITH_DAV1D=ON -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF \
  -DWITH_OpenH264_DECODER=OFF -DWITH_FFMPEG_DECODER=OFF -DWITH_JPEG_DECODER=OFF \
  -DWITH_JPEG_ENCODER=OFF -DWITH_OpenJPEG_DECODER=OFF -DWITH_OpenJPEG_ENCODER=OFF \
  -DWITH_OPENJPH_ENCODER=OFF -DWITH_KVAZAAR=OFF -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF \
  -DWITH_UNCOMPRESSED_CODEC=OFF \
  -DLIBDE265_INCLUDE_DIR="$prefix/include" -DLIBDE265_LIBRARY="$prefix/lib/libde265.a" \
  -DDAV1D_INCLUDE_DIR="$prefix/include" -DDAV1D_LIBRARY="$prefix/lib/libdav1d.a" "${zlib_args[@]}"
for decoder in libde265 dav1d; do
  grep -q "Compiling '$decoder' as built-in backend" "$src/configure.log" ||
    { echo "deps: libheif without $decoder" >&2; exit 1; }
done

for entry in "${packages[@]}" libheif; do echo "${entry%%:*} ${version[${entry%%:*}]}"; done >"$prefix/versions"
rm -rf "$work"
touch "$prefix/complete"
echo "deps: built in $((SECONDS - start)) s" >&2
echo "$prefix"

#!/usr/bin/env bash
# Fetches Debian's sources of libpng, libjpeg-turbo, libtiff and libexif and
# builds them as static libraries with clang, AddressSanitizer and the fuzzer's
# coverage instrumentation, so that the fuzz targets explore the decoders'
# own code and catch their memory faults instead of only ours.
#
# Usage: scripts/fuzz-build-decoders.sh PREFIX
#   then: cmake -S . -B build-fuzz -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF \
#           -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
#           -DVELMORA_FUZZ_DECODERS_DIR=PREFIX
#
# Needs deb-src lines in the apt sources (the script adds deb-src to the
# Debian sources file when run as root), dpkg-dev, cmake and clang. libtiff
# keeps Debian's codecs: zlib, libdeflate, zstd, xz, WebP, JBIG and LERC come
# from the system (not instrumented), JPEG from the build here. The SIMD code
# of libjpeg-turbo and the hardware filters of libpng are left out: they are
# assembly or intrinsics the sanitizer cannot see into.
set -euo pipefail
prefix=${1:?usage: $0 PREFIX}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
src=$prefix/src
mkdir -p "$src"
jobs=${JOBS:-2}

flags="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer -g -O1"
export CC=clang CXX=clang++ CFLAGS="$flags" CXXFLAGS="$flags"

if ! apt-cache showsrc libpng1.6 2>/dev/null | grep -q '^Package:'; then
  if [ "$(id -u)" = 0 ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    apt-get update >/dev/null
  else
    echo "no deb-src entries in the apt sources: add them and run apt-get update" >&2
    exit 1
  fi
fi

# Unpacks the source package into $src/NAME, trying each version apt knows
# (the newest one is sometimes listed before the mirror carries its files).
fetch() {
  local pkg=$1 dir=$src/$1
  [ -d "$dir" ] && return 0
  local work=$src/.fetch-$pkg
  rm -rf "$work"
  mkdir -p "$work"
  local v
  for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -Vr | uniq); do
    if (cd "$work" && apt-get source -q "$pkg=$v" >/dev/null 2>&1); then
      local unpacked
      unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
      mv "$unpacked" "$dir"
      echo "$pkg $v" >>"$src/VERSIONS"
      rm -rf "$work"
      return 0
    fi
    rm -rf "${work:?}"/*
  done
  echo "could not fetch the source of $pkg" >&2
  exit 1
}

fetch libjpeg-turbo
fetch libpng1.6
fetch tiff

common=(-DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

cmake -S "$src/libjpeg-turbo" -B "$src/build-jpeg" "${common[@]}" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DWITH_JPEG8=OFF >/dev/null
cmake --build "$src/build-jpeg" -j"$jobs" --target jpeg-static
# Only the library and its headers are needed (the install step wants the tools).
mkdir -p "$prefix/lib" "$prefix/include"
cp "$src/build-jpeg/libjpeg.a" "$prefix/lib/"
cp "$src/libjpeg-turbo/jpeglib.h" "$src/libjpeg-turbo/jmorecfg.h" "$src/libjpeg-turbo/jerror.h" \
  "$src/build-jpeg/jconfig.h" "$prefix/include/"

cmake -S "$src/libpng1.6" -B "$src/build-png" "${common[@]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DPNG_FRAMEWORK=OFF >/dev/null
cmake --build "$src/build-png" -j"$jobs"
cmake --install "$src/build-png" >/dev/null

cmake -S "$src/tiff" -B "$src/build-tiff" "${common[@]}" \
  -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -Dcxx=OFF -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Dzlib=ON -Dccitt=ON -Dpackbits=ON -Dlzw=ON \
  -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" >/dev/null
cmake --build "$src/build-tiff" -j"$jobs"
cmake --install "$src/build-tiff" >/dev/null

# libexif (the EXIF reader) has only an autotools build that needs
# regenerating; its plain C sources are compiled directly instead.
fetch libexif
rm -rf "$src/build-exif"
mkdir -p "$src/build-exif" "$prefix/include/libexif"
printf '#define GETTEXT_PACKAGE "libexif-12"\n#define LOCALEDIR "/usr/share/locale"\n#define HAVE_LOCALTIME_R 1\n' \
  >"$src/build-exif/config.h"
for f in "$src"/libexif/libexif/*.c "$src"/libexif/libexif/*/*.c; do
  o=${f#"$src"/libexif/libexif/}
  clang $flags -I"$src/build-exif" -I"$src/libexif" -c "$f" -o "$src/build-exif/${o//\//_}.o"
done
rm -f "$prefix/lib/libexif.a"
ar rcs "$prefix/lib/libexif.a" "$src"/build-exif/*.o
(cd "$src/libexif/libexif" && find . -name '*.h' -exec cp --parents {} "$prefix/include/libexif/" \;)

# The codecs libtiff found on the system, for the fuzz targets' link line.
grep -E '^(Libs|Libs.private):' "$prefix/lib/pkgconfig/libtiff-4.pc"
echo "Instrumented decoders in $prefix (sources: $(tr '\n' ';' <"$src/VERSIONS"))"

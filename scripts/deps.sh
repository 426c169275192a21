#!/usr/bin/env bash
# Installs the Debian packages the editor and its tests need, only when one
# is missing (so a second run does not touch apt at all).
set -euo pipefail

packages=(build-essential cmake pkg-config libfltk1.3-dev libxext-dev libtiff-dev libpng-dev libjpeg-dev
          zlib1g-dev libexif-dev liblcms2-dev googletest libgtest-dev libbenchmark-dev librapidcheck-dev
          libdeflate-dev libspng-dev libstb-dev libglib2.0-dev)
if [ "${1:-}" = "--test" ]; then
  packages+=(xvfb x11-utils xdotool xclip imagemagick libjpeg-turbo-progs ghostscript pngcheck desktop-file-utils libimage-exiftool-perl clang libclang-rt-14-dev openbox)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

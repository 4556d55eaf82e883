#!/usr/bin/env bash
# Installs, on Debian as root, whatever the build, the tests and the three configurations need.
# Does nothing when everything is there.
set -euo pipefail

native=(cmake ninja-build g++ clang pkg-config default-jdk-headless
        libgtest-dev libbenchmark-dev libjpeg62-turbo-dev libjpeg-turbo-progs libgif-dev giflib-tools
        imagemagick gifsicle libimage-exiftool-perl ffmpeg valgrind libclang-rt-14-dev
        g++-arm-linux-gnueabihf qemu-user)
armhf=(libgtest-dev:armhf libjpeg62-turbo-dev:armhf libgif-dev:armhf)

missing=()
for p in "${native[@]}" "${armhf[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  dpkg --add-architecture armhf
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

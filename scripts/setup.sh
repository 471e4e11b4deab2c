#!/usr/bin/env bash
# Installs the Debian 12 packages Omrel needs to build, test and run, when any is missing.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config zlib1g-dev libdeflate-dev libjpeg62-turbo-dev pngcheck
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    qt6-base-dev qt6-svg-dev qt6-image-formats-plugins
    libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-nld
    libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-xkb-dev libxcb-keysyms1-dev
    libcanberra-dev sound-theme-freedesktop
    maim slop xdotool xvfb x11-xserver-utils x11-utils xclip trayer libxtst6 libxdamage1 openbox
    xterm
    fonts-dejavu-core fonts-inter fonts-freefont-ttf
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    sudo=sudo
else
    sudo=
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

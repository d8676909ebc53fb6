#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when some are missing.
# Run as root to install; otherwise it only names what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libpng-dev libjpeg62-turbo-dev libtiff-dev libx11-dev libxkbcommon-dev libfreetype-dev fonts-dejavu-core
  libacl1-dev libattr1-dev
)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev g++-multilib clang libclang-rt-14-dev xvfb x11-utils xdotool libtiff-tools imagemagick python3-pil)
  packages+=(strace)  # failed writes and reads injected into ovhost in the settings-file, input and output tests
  packages+=(acl)     # setfacl: access control lists on outputs and their folders in the output tests
  packages+=(x11-xserver-utils)  # xmodmap: the keys the X11 dialog tests type bound before they are typed
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them (as root: apt-get install ${missing[*]}) and run again." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

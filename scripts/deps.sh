#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format
      libgtest-dev libgmock-dev googletest libbenchmark-dev
      qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev
      qt6-translations-l10n xvfb xauth fonts-dejavu-core poppler-utils
      librsvg2-bin dpkg-dev desktop-file-utils man-db
      libmicrohttpd-dev libssl-dev pkg-config prometheus curl ser2net
      g++-mingw-w64-x86-64-posix wine64 wine fonts-wine nsis patch)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

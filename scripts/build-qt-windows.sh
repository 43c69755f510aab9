#!/usr/bin/env bash
# Builds the Qt that the Windows program is cross-built against, once per machine: Debian's own
# source of the Qt installed here (qt6-base), cross-compiled with MinGW-w64 (-posix) to a small
# shared Qt for 64-bit Windows (Core, Gui, Widgets, Test; the windows, offscreen and minimal
# platform plugins, the Windows styles), the Linux Qt's moc, rcc and uic as the host tools.
# Installs into a cache folder outside the checkout keyed by the Qt version and a hash of this
# script, and prints that folder as its last line; a second run finds it and builds nothing.
#   RK50_QT_CACHE   the cache root (default /var/cache/rk50 as root, else ~/.cache/rk50)
#   RK50_QT_JOBS    parallel compile jobs (default: the number of processors)
set -euo pipefail

script=$(readlink -f "$0")
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)   # e.g. 6.4.2+dfsg-10
upstream=${host_version%%+*}
upstream=${upstream%%-*}
hash=$(sha256sum "$script" | cut -c1-12)
if [ -n "${RK50_QT_CACHE:-}" ]; then
  cache=$RK50_QT_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/rk50
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/rk50
fi
name=qt-$upstream-win64-$hash
dest=$cache/$name
jobs=${RK50_QT_JOBS:-$(nproc)}

mkdir -p "$cache"
# Two test runs at once build it once: the second waits for the first.
exec 9>"$cache/qt-win64.lock"
flock 9
if [ -f "$dest/.complete" ]; then
  echo "$dest"
  exit 0
fi

started=$(date +%s)
work=$(mktemp -d "$cache/build-$hash.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "building Qt $upstream for Windows into $dest (-j$jobs; about 35 minutes on two cores)" >&2

# The source package, fetched with apt's own machinery but a state folder of its own, so the
# machine's apt configuration stays as it is. The deb-src entries follow the mirror and suites
# the installed Qt came from.
mapfile -t origins < <(apt-cache policy qt6-base-dev | awk -v v="$host_version" '
  /^ \*\*\* / { take = ($2 == v); next }
  /^     [^ ]/ { take = ($1 == v); next }
  take && $2 ~ /^(https?|file):/ { split($3, s, "/"); print $2, s[1], s[2] }' | sort -u)
[ ${#origins[@]} -gt 0 ] || { echo "no apt source serves qt6-base-dev $host_version" >&2; exit 1; }
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources" "$apt_dir/cache/archives/partial"
for i in "${!origins[@]}"; do
  read -r uri suite component <<<"${origins[$i]}"
  cat >"$apt_dir/sources/src$i.sources" <<EOF
Types: deb-src
URIs: $uri
Suites: $suite
Components: $component
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
done
apt_opts=(-o "Dir::State::Lists=$apt_dir/lists" -o Dir::Etc::SourceList=/dev/null
  -o "Dir::Etc::SourceParts=$apt_dir/sources" -o "Dir::Cache=$apt_dir/cache"
  -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" -qq update
(cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only "qt6-base=$host_version")
tar -C "$work" -xf "$work"/qt6-base_*.orig.tar.xz
tar -C "$work" -xf "$work"/qt6-base_*.debian.tar.xz
src=$(echo "$work"/qtbase-everywhere-src-*)

# Debian's security fixes, where they touch what is built here (the others concern the
# network, SQL and D-Bus modules, which are not).
built='src/(corelib|gui|widgets|testlib|plugins/(platforms|styles))/'
while read -r patch; do
  case $patch in cve-*) ;; *) continue ;; esac
  if ! grep -E '^\+\+\+ ' "$work/debian/patches/$patch" | awk '{ print $2 }' | sed 's|^[ab]/||' |
    grep -qvE "^$built"; then
    echo "applying $patch" >&2
    patch -d "$src" -p1 -s <"$work/debian/patches/$patch"
  fi
done < <(grep -vE '^\s*(#|$)' "$work/debian/patches/series")

# The toolchain: Debian's MinGW-w64 with the -posix thread model, as the program is built.
cat >"$work/toolchain.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# Only what the program and its window tests use. Fonts: the windows plugin draws with GDI
# (DirectWrite 3 is missing from MinGW's headers and its font database would need Direct2D),
# the offscreen plugin with the bundled FreeType. The tablet support's wintab.h is not in
# Debian's source.
mkdir -p "$work/build"
(cd "$work/build" && "$src/configure" -prefix "$dest.partial" -release -shared \
  -xplatform win32-g++ -qt-host-path /usr -nomake examples -nomake tests \
  -no-opengl -no-dbus -no-icu -no-feature-vulkan -no-feature-sql -no-feature-network \
  -no-feature-xml -no-feature-printsupport -no-feature-concurrent -no-feature-testlib_selfcover \
  -no-feature-directwrite3 -no-feature-direct2d -no-feature-tabletevent \
  -no-feature-jpeg -no-feature-gif \
  -qt-zlib -qt-libpng -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion \
  -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQT_BUILD_EXAMPLES=OFF \
  -DQT_BUILD_TESTS=OFF) >"$work/configure.log" 2>&1 || {
  tail -60 "$work/configure.log" >&2
  exit 1
}
cmake --build "$work/build" --parallel "$jobs"
cmake --install "$work/build" >/dev/null
find "$dest.partial" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
touch "$dest.partial/.complete"
rm -rf "$dest"
mv "$dest.partial" "$dest"
# Qt builds of earlier versions of this script are of no further use.
for old in "$cache"/qt-*-win64-*; do
  [ "$old" = "$dest" ] || rm -rf "$old"
done
echo "Qt for Windows built in $(( ($(date +%s) - started) / 60 )) min, $(du -sh "$dest" | cut -f1) installed" >&2
times >&2
echo "$dest"

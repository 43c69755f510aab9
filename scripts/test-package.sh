#!/usr/bin/env bash
# The package stage: builds the Debian package from the build folder and checks it. The
# package's content is always checked (programs, menu entry, icons, manual pages). As root
# the package is also installed with apt, checked where it landed and removed again; as
# another user that part is skipped, as installing would change the machine.
#   scripts/test-package.sh            (RK50_BUILD_DIR: build folder, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${RK50_BUILD_DIR:-build}
[ -f "$build/build.ninja" ] || scripts/build.sh
cmake --build "$build" -j"$(nproc)" >/dev/null

rm -rf "$build/package"
mkdir -p "$build/package"
if ! (cd "$build" && cpack -G DEB >package/cpack.log 2>&1); then
  cat "$build/package/cpack.log" >&2
  echo "package: FAILED: cpack" >&2
  exit 1
fi
debs=("$build"/package/rk50_*.deb)
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb"), depends on: $(dpkg-deb -f "$deb" Depends)"

fail() {
  echo "package: FAILED: $*" >&2
  exit 1
}

# The installed tree under ROOT ("" for the machine itself): every file in place, rk50-cli
# runs and knows its version, the menu entry is valid, the manual pages render without a
# warning in a UTF-8 and in the C locale.
check_tree() {
  local root=$1 where=$2 f size width page out err
  for f in /usr/bin/rk50 /usr/bin/rk50-cli /usr/bin/rk50-report /usr/bin/vexa04-sim /usr/bin/rk50-exporter \
      /usr/share/applications/rk50.desktop /usr/share/icons/hicolor/scalable/apps/rk50.svg \
      /usr/lib/systemd/system/rk50-exporter.service /etc/default/rk50-exporter; do
    [ -f "$root$f" ] || fail "$f missing ($where)"
  done
  for size in 16 24 32 48 64 128 256; do
    f=$root/usr/share/icons/hicolor/${size}x${size}/apps/rk50.png
    [ -f "$f" ] || fail "${size}x${size} icon missing ($where)"
    # The PNG header's width field (big-endian, bytes 16..19).
    width=$(od -An -tu1 -j16 -N4 "$f" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
    [ "$width" = "$size" ] || fail "${size}x${size} icon is $width pixels wide ($where)"
  done

  out=$("$root/usr/bin/rk50-cli" --version) || fail "rk50-cli --version failed ($where)"
  [ "$out" = "rk50-cli $version" ] || fail "rk50-cli --version printed '$out', not 'rk50-cli $version' ($where)"

  out=$("$root/usr/bin/rk50-exporter" --version) || fail "rk50-exporter --version failed ($where)"
  [ "$out" = "rk50-exporter $version" ] || fail "rk50-exporter --version printed '$out' ($where)"
  # The service's options, as the unit reads them, are ones the exporter takes.
  (set -a; . "$root/etc/default/rk50-exporter"; set +a
   [ -n "$RK50_EXPORTER_OPTIONS" ] || exit 1) || fail "/etc/default/rk50-exporter sets no options ($where)"
  grep -qx 'EnvironmentFile=/etc/default/rk50-exporter' "$root/usr/lib/systemd/system/rk50-exporter.service" ||
    fail "the unit does not read /etc/default/rk50-exporter ($where)"
  if command -v systemd-analyze >/dev/null && [ -z "$root" ]; then
    err=$(systemd-analyze verify /usr/lib/systemd/system/rk50-exporter.service 2>&1 | grep -v "man rk50-exporter" || true)
    [ -z "$err" ] || fail "systemd-analyze verify: $err ($where)"
  fi

  out=$(desktop-file-validate "$root/usr/share/applications/rk50.desktop" 2>&1) ||
    fail "desktop-file-validate: $out ($where)"
  [ -z "$out" ] || fail "desktop-file-validate: $out ($where)"

  for page in rk50 rk50-cli vexa04-sim rk50-exporter; do
    f=$root/usr/share/man/man1/$page.1.gz
    [ -f "$f" ] || fail "manual page $page.1.gz missing ($where)"
    for locale in C.UTF-8 C; do
      err=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$f" 2>&1 >/dev/null) ||
        fail "man $page failed: $err ($where)"
      # Plain ASCII has no glyphs for Czech letters: in locale C that is the terminal's limit,
      # not a fault of the page (C.UTF-8 above shows them all).
      [ "$locale" = C ] && err=$(grep -v "can't find special character" <<<"$err" || true)
      [ -z "$err" ] || fail "man $page warns in locale $locale: $err ($where)"
    done
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$f" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
      grep -qx "$section" <<<"$out" || fail "manual page $page has no section $section ($where)"
    done
  done
  grep -q dialout <<<"$(LC_ALL=C.UTF-8 man -l "$root/usr/share/man/man1/rk50.1.gz" 2>/dev/null)" ||
    fail "manual page rk50 does not mention the group dialout ($where)"
}

content=$(mktemp -d)
trap 'rm -rf "$content"' EXIT
dpkg-deb -x "$deb" "$content"
check_tree "$content" "package content"
echo "package: content checked (programs, menu entry, icons, manual pages)"

if [ "$(id -u)" -ne 0 ]; then
  echo "package: SKIPPED installing with apt: not root, and this would change the machine" \
       "(CI runs it as root; to try by hand: sudo apt install ./$deb)"
  exit 0
fi
if dpkg-query -W -f='${Status}' rk50 2>/dev/null | grep -q 'ok installed'; then
  echo "package: SKIPPED installing with apt: rk50 is already installed on this machine" \
       "and is left as it is"
  exit 0
fi

# apt reads the file as its own unprivileged user: give it a folder it may enter.
staged=$(mktemp -d)
trap 'rm -rf "$content" "$staged"; dpkg-query -W -f="\${Status}" rk50 2>/dev/null |
      grep -q "ok installed" && apt-get purge -y -qq rk50 >/dev/null 2>&1 || true' EXIT
chmod 755 "$staged"
cp "$deb" "$staged/"
chmod 644 "$staged/$(basename "$deb")"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 \
  "$staged/$(basename "$deb")" >"$staged/apt.log" 2>&1 || { cat "$staged/apt.log" >&2; fail "apt install"; }
installed=$(dpkg-query -W -f='${Status} ${Version}' rk50)
[ "$installed" = "install ok installed $version" ] || fail "dpkg says '$installed' after apt install"

[ "$(command -v rk50-cli)" = /usr/bin/rk50-cli ] || fail "rk50-cli is not /usr/bin/rk50-cli on the PATH"
check_tree "" "installed"
[ "$(man -w rk50-cli)" = /usr/share/man/man1/rk50-cli.1.gz ] || fail "man rk50-cli does not find the page"
dpkg-query -W -f='${Conffiles}' rk50 | grep -q '/etc/default/rk50-exporter' ||
  fail "/etc/default/rk50-exporter is no conffile"
[ "$(systemctl is-enabled rk50-exporter 2>/dev/null || true)" != enabled ] ||
  fail "rk50-exporter.service is enabled after the install"
missing=$(ldd /usr/bin/rk50 /usr/bin/rk50-cli /usr/bin/rk50-report /usr/bin/vexa04-sim /usr/bin/rk50-exporter | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries not found: $missing"
# rk50-cli's report draws through the installed rk50-report, with no display.
printf 'rk50-service-report\t1\ntitle\tZkouška\nend\t2\n' |
  /usr/bin/rk50-report --out "$staged/report.pdf" || fail "installed rk50-report drew nothing"
[ "$(head -c 5 "$staged/report.pdf")" = "%PDF-" ] || fail "installed rk50-report wrote no PDF"
# The program itself starts from the installed path (offscreen, with settings of its own);
# still running when the time is up means it started.
status=0
XDG_CONFIG_HOME="$staged" QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/rk50 >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "installed rk50 ended with status $status within 3 s"
echo "package: installed with apt and checked"

files=$(dpkg -L rk50)
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 rk50 \
  >"$staged/apt.log" 2>&1 || { cat "$staged/apt.log" >&2; fail "apt-get purge"; }
if dpkg-query -W -f='${Status}' rk50 2>/dev/null | grep -q 'ok installed'; then
  fail "rk50 still installed after apt-get purge"
fi
while IFS= read -r f; do
  if [ -f "$f" ] || [ -L "$f" ]; then fail "$f left behind after apt-get purge"; fi
done <<<"$files"
echo "package: removed again with apt-get purge, no file left behind"

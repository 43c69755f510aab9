#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine: made by CPack from the Windows build of
# the windows (default build-win-gui/), installed silently into a fresh prefix: the Start-menu
# folder "RK-50" with its two entries, the uninstall entry, no debugging sections in what it
# installs. The program the Start-menu entry points at is started on Xvfb with Qt's real windows
# platform against vexa04-sim through a COM port: it must poll the simulator once a second, and
# while it runs neither the installer nor the uninstaller may succeed; closed, it keeps its
# settings in the registry key HKEY_CURRENT_USER\OrbelLX_T40. Then rk50-cli.exe --version, the
# uninstaller, and nothing of the installation may be left. Prints the installer's size and the
# installed size. Needs build/tools/sim/vexa04-sim (scripts/test-windows.sh).
#   RK50_WINDOWS_DESKTOP=0   leaves out the run of the program on Xvfb
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
gui=${1:-$root/build-win-gui}
export WINEDEBUG=-all
version=$(sed -n 's/^project(RK50 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

fail() {
  echo "installer test: $*" >&2
  exit 1
}

(cd "$gui" && cpack >/dev/null)
installer=$gui/package/rk50-$version-win64.exe
[ -f "$installer" ] || fail "no $installer"
[ -f "$gui/package/rk50-$version-win64.zip" ] || fail "no ZIP beside the installer"

tmp=$(mktemp -d)
export WINEPREFIX=$tmp/prefix
background=()
cleanup() {
  for pid in "${background[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wineserver -k >/dev/null 2>&1 || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
# Wine's helper processes keep no descriptor of ours (see scripts/test-windows.sh).
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

# Silently into a folder of our choosing.
wine "$installer" /S '/D=C:\RK-50' </dev/null >/dev/null 2>&1 || fail "the installer failed"
installed=$WINEPREFIX/drive_c/RK-50
for f in rk50.exe rk50-cli.exe rk50-report.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll \
  libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
  translations/qtbase_cs.qm Uninstall.exe; do
  [ -f "$installed/$f" ] || fail "$f was not installed"
done
menu_entry() { find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'RK-50.lnk' | grep -q .; }
menu_entry || fail "no Start-menu entry RK-50"
link=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*/RK-50/RK-50.lnk' | head -n 1)
[ -n "$link" ] || fail "the Start-menu entry is not in a folder RK-50: $(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name '*.lnk')"
[ -f "$(dirname "$link")/Odinstalovat RK-50.lnk" ] || fail "no Start-menu entry Odinstalovat RK-50"
# The program the entry starts: the link holds its path as the system saw it.
target=$(strings -n 8 "$link" | grep -i -m 1 '^[A-Z]:\\.*\\rk50\.exe$' || true)
[ -n "$target" ] || fail "the Start-menu entry names no rk50.exe: $(strings -n 8 "$link")"
[ -f "$(wine winepath -u "$target" 2>/dev/null | tr -d '\r')" ] ||
  fail "the Start-menu entry points at $target, which is not there"

# What Apps & features shows.
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\RK-50'
registered=$(wine reg query "$entry" </dev/null 2>/dev/null | tr -d '\r')
for value in "DisplayVersion +REG_SZ +$version\$" "Publisher +REG_SZ +Projekt RK-50\$" \
  "DisplayName +REG_SZ +RK-50\$"; do
  grep -qE "^ +$value" <<<"$registered" || fail "not $value under $entry: $registered"
done

# Nothing installed carries debugging sections: the run-time DLLs are stripped as Qt's are.
while IFS= read -r -d '' f; do
  ! x86_64-w64-mingw32-objdump -h "$f" | grep -q ' \.debug_' || fail "${f#"$installed"/} is not stripped"
done < <(find "$installed" -type f \( -name '*.dll' -o -name '*.exe' \) -print0)
echo "installer $(stat -c %s "$installer") bytes, installed $(du -sb "$installed" | cut -f1) bytes" \
  "(libstdc++-6.dll $(stat -c %s "$installed/libstdc++-6.dll") bytes)"

cli=$(wine 'C:\RK-50\rk50-cli.exe' --version </dev/null 2>&1 | tr -d '\r')
[[ $cli == *"$version"* ]] || fail "rk50-cli.exe --version printed: $cli"

# The installed program on Xvfb against the simulator (RK50_WINDOWS_DESKTOP=0 leaves it out).
if [ "${RK50_WINDOWS_DESKTOP:-1}" = 1 ]; then
  # A display of our own.
  display=
  for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      display=$n
      break
    fi
  done
  [ -n "$display" ] || fail "no free X display number"
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  background+=($!)
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  export DISPLAY=:$display
  # Wine's desktop process took the display of whoever started it first (wineboot, with none):
  # the server starts anew, so that the program's desktop is on Xvfb.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1

  # The simulator on a pseudo-terminal, reached as COM21, which COM 1 of the program maps to. Wine
  # leaves the terminal with settings that its next open cannot set again (glibc refuses a parity
  # request that changes nothing there) and the program opens the port anew for every poll: one
  # flag is put back all the time. A rig matter; real COM ports are not concerned.
  "$root/build/tools/sim/vexa04-sim" --station 0 --link "$tmp/vexa04" --verbose \
    </dev/null >/dev/null 2>"$tmp/sim.log" &
  background+=($!)
  for _ in $(seq 100); do
    [ -L "$tmp/vexa04" ] && break
    sleep 0.1
  done
  pty=$(readlink -f "$tmp/vexa04")
  [ -c "$pty" ] || fail "the simulator made no terminal"
  ln -s "$pty" "$WINEPREFIX/dosdevices/com21"
  while sleep 0.05; do stty -F "$pty" -noflsh 2>/dev/null || true; done &
  background+=($!)

  # A log file open at the last exit: the program offers to resume and, left alone, measures
  # after its 20-second countdown.
  key='HKCU\OrbelLX_T40'
  wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null 2>&1
  wine reg add "$key\\PORTMAP" /v COM1 /d COM21 /f >/dev/null 2>&1
  wine reg add "$key\\ZAZNAM" /v START /d 1 /f >/dev/null 2>&1
  wine reg add "$key\\ZAZNAM" /v NAME /d 'C:\mereni.txt' /f >/dev/null 2>&1
  # Wine 8 has no per-monitor DPI awareness (EnableNonClientDpiScaling is not implemented): the
  # program runs system-DPI aware here.
  wine "$target" -platform windows:dpiawareness=1 </dev/null >"$tmp/rk50.out" 2>&1 &
  rk50=$!
  background+=($rk50)

  # Polling: the measured-value requests the simulator received (its log marks them "<-"), about
  # one a second: 5 to 15 in ten seconds once polling runs (a loaded machine allowed for).
  polls() { grep -c -- '<- .*měřené hodnoty' "$tmp/sim.log" || true; }
  for _ in $(seq 120); do
    [ "$(polls)" -ge 3 ] && break
    kill -0 "$rk50" 2>/dev/null || fail "rk50.exe ended: $(cat "$tmp/rk50.out")"
    sleep 1
  done
  first=$(polls)
  [ "$first" -ge 3 ] || fail "rk50.exe polled $first times in two minutes: $(tail -5 "$tmp/sim.log") $(head -20 "$tmp/rk50.out")"
  sleep 10
  n=$(polls)
  [ $((n - first)) -ge 5 ] && [ $((n - first)) -le 15 ] ||
    fail "rk50.exe polled $((n - first)) times in ten seconds: $(tail -6 "$tmp/sim.log")"
  echo "rk50.exe polled the simulator $n times through COM 1"

  # While it runs, neither the installer nor the uninstaller goes ahead (silently they give up),
  # and nothing of the installation goes missing. The uninstaller runs in place (_?=), so that
  # its exit status is its own.
  ! wine "$installer" /S '/D=C:\RK-50' </dev/null >/dev/null 2>&1 ||
    fail "the installer succeeded while rk50.exe ran"
  ! wine 'C:\RK-50\Uninstall.exe' /S '_?=C:\RK-50' </dev/null >/dev/null 2>&1 ||
    fail "the uninstaller succeeded while rk50.exe ran"
  for f in rk50.exe Qt6Core.dll libstdc++-6.dll platforms/qwindows.dll; do
    [ -f "$installed/$f" ] || fail "$f was removed while rk50.exe ran"
  done
  menu_entry || fail "the Start-menu entry was removed while rk50.exe ran"
  wine reg query "$entry" </dev/null >/dev/null 2>&1 ||
    fail "the uninstall entry was removed while rk50.exe ran"
  kill -0 "$rk50" 2>/dev/null || fail "rk50.exe ended during the uninstall"
  echo "rk50.exe running: the installer and the uninstaller refused"

  # Closed as a user closes it (WM_CLOSE): the settings go into the registry.
  wine taskkill /im rk50.exe </dev/null >/dev/null 2>&1 || true
  for _ in $(seq 60); do
    kill -0 "$rk50" 2>/dev/null || break
    sleep 0.5
  done
  kill -0 "$rk50" 2>/dev/null && fail "rk50.exe did not close"
  stored=$(wine reg query "$key" /s </dev/null 2>/dev/null | tr -d '\r')
  for value in Width Height Left Top G3D POCET START NAME; do
    grep -qE "^ +$value +REG_SZ" <<<"$stored" || fail "$value not stored under $key: $stored"
  done
  echo "rk50.exe stored its settings under HKEY_CURRENT_USER\\OrbelLX_T40"
fi

# Uninstalled: the uninstaller runs a copy of itself and returns at once.
wine 'C:\RK-50\Uninstall.exe' /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
for _ in $(seq 120); do
  [ -e "$installed" ] || break
  sleep 0.5
done
[ ! -e "$installed" ] || fail "left behind: $(cd "$installed" && find . -type f | head)"
! menu_entry || fail "the Start-menu entry is still there"
for k in "$entry" 'HKLM\Software\Projekt RK-50\RK-50'; do
  ! wine reg query "$k" </dev/null >/dev/null 2>&1 || fail "the registry key $k is still there"
done
echo "installed, checked and uninstalled: rk50-$version-win64.exe"

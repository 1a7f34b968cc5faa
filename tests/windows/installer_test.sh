#!/usr/bin/env bash
# The installer as the update flow runs it: built from the Windows build's output with a stand-in
# service, started with /passive /relaunch, it installs for the current user only, adds the
# start-menu entry and the uninstall record, and starts the installed program, which in turn starts
# its service with KALEMO_PARENT_PID. The uninstaller then removes it all. Runs in the test run's
# Wine prefix and wineserver, which has no WebView2 runtime: the program carries the test-only one
# as its WebView2Loader.dll.
#   installer_test.sh DESKTOP_EXE HELPER_EXE WEBVIEW2_LOADER_DLL
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

mkdir -p "$work/app/backend"
cp "$1" "$work/app/kalemo-desktop.exe"
cp "$3" "$work/app/WebView2Loader.dll"
cp "$2" "$work/app/backend/kalemo-backend.exe"
setup=$("$root/release/installer/build-windows-installer" "$work/app" "$work/kalemo-setup.exe" 0.1.12 2>"$work/makensis.log") ||
  { cat "$work/makensis.log"; fail "makensis"; }

unix_path() { winepath -u "$(wine cmd /c echo "$1" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
local_app=$(unix_path '%LOCALAPPDATA%')
roaming=$(unix_path '%APPDATA%')
installed="$local_app/Programs/Kalemo"
[ ! -e "$installed" ] || fail "left over from an earlier run: $installed"

# The installed program starts the stand-in service, which writes its environment here.
export TEST_HELPER_FLAGS="--print-environment $(winepath -w "$work/service-environment.txt" 2>/dev/null)"
wine "$setup" /passive /relaunch </dev/null >/dev/null 2>&1 || fail "the installer exited with $?"

for f in kalemo-desktop.exe WebView2Loader.dll backend/kalemo-backend.exe uninstall.exe; do
  [ -f "$installed/$f" ] || fail "not installed per user: $installed/$f"
done
[ -f "$roaming/Microsoft/Windows/Start Menu/Programs/Kalemo.lnk" ] || fail "no start-menu entry"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kalemo' /v DisplayVersion 2>/dev/null |
  grep -q '0\.1\.12' || fail "no uninstall record"

for _ in $(seq 200); do [ -s "$work/service-environment.txt" ] && break; sleep 0.1; done
grep -qE '^KALEMO_PARENT_PID=[0-9]+\r?$' "$work/service-environment.txt" ||
  fail "the relaunched program did not start its service"
echo "installed per user, relaunched, service started"

wine taskkill /f /im kalemo-desktop.exe </dev/null >/dev/null 2>&1 || true
wine "$installed/uninstall.exe" /S </dev/null >/dev/null 2>&1 || true
for _ in $(seq 100); do [ -e "$installed/kalemo-desktop.exe" ] || break; sleep 0.1; done
[ ! -e "$installed/kalemo-desktop.exe" ] || fail "the uninstaller left the program"
[ ! -e "$installed/WebView2Loader.dll" ] || fail "the uninstaller left the WebView2 loader"
[ ! -e "$roaming/Microsoft/Windows/Start Menu/Programs/Kalemo.lnk" ] || fail "the uninstaller left the start-menu entry"
echo "uninstalled"

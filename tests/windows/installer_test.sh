#!/usr/bin/env bash
# The installer as a physician meets it, with the real shell and the helper as its service:
#  - without the WebView2 runtime it installs nothing and fails, and with a bootstrapper beside it
#    (a stand-in that registers the runtime's key) it installs the runtime, then itself;
#  - version A installs per user and runs; version B's installer, started as the update starts it
#    (passive, relaunch, the running program's id, from the update's temporary folder) while A
#    ends, leaves B's files and version record, A gone, B started and the package removed;
#  - a file held by another program makes the next installer fail with status 2 and leaves B whole;
#  - the uninstaller removes the program and keeps the physician's data unless told otherwise;
#  - /S /allusers installs for the whole machine (Program Files, the start menu of all users, the
#    machine's records saying so) and its uninstaller, silent too, removes all of it; both exit 0.
# Runs in the test run's Wine prefix and wineserver; a WebView2 loader, when given, goes beside the
# program in every package.
#   installer_test.sh DESKTOP_EXE HELPER_EXE [WEBVIEW2_LOADER_DLL]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
# The installed program on the test runtime: its page's document starts as the real runtime's does,
# and with it the set-up that starts the service.
export FAKE_WEBVIEW2_NAVIGATES=1
helper=$2
cleanup() {
  [ -z "${locker:-}" ] || kill "$locker" 2>/dev/null || true
  wine taskkill /f /im kalemo-desktop.exe </dev/null >/dev/null 2>&1 || true
  # The prefix as found: a later run starts again without the runtime.
  [ -z "${webview2_added:-}" ] || wine reg delete "$webview2" /f </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
winpath() { winepath -w "$1" 2>/dev/null; }
# Waits for a condition that the programs under test bring about, however long a busy machine
# takes (ctest ends a run that never gets there); a note every half minute says what it waits for.
wait_until() {
  local what=$1; shift
  local started=$SECONDS noted=$SECONDS
  until "$@"; do
    if (( SECONDS - noted >= 30 )); then
      noted=$SECONDS
      echo "still waiting for $what ($((SECONDS - started)) s)" >&2
    fi
    sleep 0.1
  done
}
# The helper run by the test itself, without the flags meant for the installed program's service.
helper() { env -u TEST_HELPER_FLAGS wine "$helper" "$@" </dev/null >/dev/null 2>&1; }
running() { helper --running "$1"; }
alive() { kill -0 "$1" 2>/dev/null; }
# Waits for FILE, which a program writes while it runs: once that program has ended without it, no
# waiting can bring it, and the test fails saying so. The program runs while the command after FILE
# succeeds.
written_or_ended() { local file=$1; shift; test -s "$file" || ! "$@"; }
wait_for_file() {
  local what=$1 file=$2; shift 2
  wait_until "$what" written_or_ended "$file" "$@"
  test -s "$file" || fail "$what never came: the program that was to bring it has ended"
}
service_pid_of() { sed -n 's/^KALEMO_PARENT_PID=\([0-9]*\).*/\1/p' "$1"; }
recorded_version() {
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kalemo' /v DisplayVersion 2>/dev/null |
    tr -d '\r' | awk '/DisplayVersion/ { print $3 }'
}

# One package per version; backend\surum.txt tells their files apart.
package() {
  local version=$1 mark=$2
  mkdir -p "$work/$mark/backend"
  cp "$desktop" "$work/$mark/kalemo-desktop.exe"
  [ -z "$loader" ] || cp "$loader" "$work/$mark/WebView2Loader.dll"
  cp "$helper" "$work/$mark/backend/kalemo-backend.exe"
  echo "$mark" >"$work/$mark/backend/surum.txt"
  "$root/release/installer/build-windows-installer" "$work/$mark" "$work/setup-$mark.exe" "$version" \
    2>"$work/makensis-$mark.log" >/dev/null || { cat "$work/makensis-$mark.log"; fail "makensis $mark"; }
}
desktop=$1 loader=${3:-}
package 0.1.11 A
package 0.1.12 B
package 0.1.13 C

unix_path() { winepath -u "$(wine cmd /c echo "$1" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
local_app=$(unix_path '%LOCALAPPDATA%')
roaming=$(unix_path '%APPDATA%')
temp=$(unix_path '%TEMP%')
installed="$local_app/Programs/Kalemo"
[ ! -e "$installed" ] || fail "left over from an earlier run: $installed"
webview2='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'

# Without the WebView2 runtime nothing is installed.
status=0
wine "$work/setup-A.exe" /S </dev/null >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "without WebView2 the installer exited with $status"
[ ! -e "$installed/kalemo-desktop.exe" ] || fail "installed without WebView2"
echo "refused without the WebView2 runtime"

# With a bootstrapper beside the installer, as IT places it, the runtime is installed and so is Kalemo.
# The stand-in registers the runtime's key as Microsoft's does.
cp "$helper" "$work/MicrosoftEdgeWebview2Setup.exe"
TEST_HELPER_FLAGS="--register-webview2 120.0.2210.91 --print-args $(winpath "$work/bootstrapper.txt")" \
  wine "$work/setup-A.exe" /S </dev/null >/dev/null 2>&1 || fail "with a bootstrapper the installer exited with $?"
grep -q '/silent /install' "$work/bootstrapper.txt" 2>/dev/null || fail "the bootstrapper was not run silently"
wine reg query "$webview2" /v pv </dev/null 2>/dev/null | grep -q 120.0.2210.91 || fail "no runtime registered"
webview2_added=1
[ -f "$installed/kalemo-desktop.exe" ] || fail "not installed after the bootstrapper"
rm "$work/MicrosoftEdgeWebview2Setup.exe"
echo "the runtime installed by the bootstrapper beside the installer, then Kalemo"

# Version A, installed and running with its service.
wine "$work/setup-A.exe" /S </dev/null >/dev/null 2>&1 || fail "installing A exited with $?"
[ "$(recorded_version)" = 0.1.11 ] || fail "A's version record: $(recorded_version)"
[ -f "$roaming/Microsoft/Windows/Start Menu/Programs/Kalemo.lnk" ] || fail "no start-menu entry"
export TEST_HELPER_FLAGS="--print-environment $(winpath "$work/service-A.txt") --sleep 600000"
wine "$installed/kalemo-desktop.exe" </dev/null >/dev/null 2>&1 &
wait_for_file "A's service" "$work/service-A.txt" alive $!
a_pid=$(service_pid_of "$work/service-A.txt")
[ -n "$a_pid" ] && running "$a_pid" || fail "A is not running"

# The update: the package in the update's folder, started with the update's switches; A then ends.
update_dir="$temp/kalemo-update-0123456789abcdef"
mkdir -p "$update_dir"
cp "$work/setup-B.exe" "$update_dir/kalemo-setup.exe"
export TEST_HELPER_FLAGS="--print-environment $(winpath "$work/service-B.txt") --sleep 600000"
wine "$update_dir/kalemo-setup.exe" /passive /relaunch "/wait-pid=$a_pid" </dev/null >/dev/null 2>&1 &
installer=$!
wine taskkill /f /pid "$a_pid" </dev/null >/dev/null 2>&1 || true
status=0
wait "$installer" || status=$?
[ "$status" -eq 0 ] || fail "B's installer exited with $status"
[ "$(recorded_version)" = 0.1.12 ] || fail "B's version record: $(recorded_version)"
[ "$(tr -d '\r' <"$installed/backend/surum.txt")" = B ] || fail "A's files are still installed"
! running "$a_pid" || fail "A still runs"
wait_for_file "B's service" "$work/service-B.txt" helper --running-program kalemo-desktop.exe
b_pid=$(service_pid_of "$work/service-B.txt")
[ -n "$b_pid" ] && [ "$b_pid" != "$a_pid" ] && running "$b_pid" || fail "B was not started"
wait_until "the downloaded package to be removed" test ! -e "$update_dir"
[ ! -e "$installed/.kalemo-yeni" ] && [ ! -e "$installed/.kalemo-eski" ] || fail "working folders left behind"
echo "upgraded in place: A gone, B installed and started, package removed"

# A file that another program holds: C's installer fails with 2 and B stays whole.
wine taskkill /f /pid "$b_pid" </dev/null >/dev/null 2>&1 || true
stopped() { ! running "$1"; }
wait_until "B to end" stopped "$b_pid"
helper --lock-file "$(winpath "$installed/backend/kalemo-backend.exe")" \
  --write-pid "$(winpath "$work/locker.pid")" --sleep 600000 &
locker=$!
wait_for_file "the hold on the file" "$work/locker.pid" alive "$locker"
status=0
wine "$work/setup-C.exe" /S </dev/null >/dev/null 2>&1 || status=$?
wine taskkill /f /pid "$(cat "$work/locker.pid")" </dev/null >/dev/null 2>&1 || true
wait "$locker" 2>/dev/null || true
locker=
[ "$status" -eq 2 ] || fail "with a held file the installer exited with $status"
[ "$(recorded_version)" = 0.1.12 ] || fail "the version record changed to $(recorded_version)"
[ "$(tr -d '\r' <"$installed/backend/surum.txt")" = B ] || fail "B's files were changed"
for f in kalemo-desktop.exe backend/kalemo-backend.exe uninstall.exe; do
  [ -f "$installed/$f" ] || fail "B lost $f"
done
[ ! -e "$installed/.kalemo-yeni" ] && [ ! -e "$installed/.kalemo-eski" ] || fail "working folders left behind"
echo "a held file fails the installation and leaves the installed version whole"

# Uninstalling keeps the physician's data; told to, it removes it too.
mkdir -p "$local_app/Kalemo/backend"
echo veri >"$local_app/Kalemo/backend/kalemo.db"
uninstall() {
  wine "$installed/uninstall.exe" /S "$@" </dev/null >/dev/null 2>&1 || true
  wait_until "the uninstaller" test ! -e "$installed/kalemo-desktop.exe"
}
uninstall
[ ! -e "$roaming/Microsoft/Windows/Start Menu/Programs/Kalemo.lnk" ] || fail "the uninstaller left the start-menu entry"
[ ! -e "$installed/backend" ] || fail "the uninstaller left backend\\"
[ -f "$local_app/Kalemo/backend/kalemo.db" ] || fail "the uninstaller removed the physician's data unasked"
wine "$work/setup-B.exe" /S </dev/null >/dev/null 2>&1 || fail "reinstalling B exited with $?"
uninstall /verilerisil
wait_until "the data to be removed" test ! -e "$local_app/Kalemo"
echo "uninstalled; the data stays unless asked"

# For the whole machine, silently, as software distribution runs it.
program_files=$(unix_path '%ProgramW6432%')
program_data=$(unix_path '%ProgramData%')
machine="$program_files/Kalemo"
machine_record() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v name="$2" '$1 == name { print $3 }'
}
status=0
wine "$work/setup-B.exe" /S /allusers </dev/null >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the machine-wide installation exited with $status"
for f in kalemo-desktop.exe backend/kalemo-backend.exe uninstall.exe; do
  [ -f "$machine/$f" ] || fail "the machine-wide installation lacks $f"
done
[ ! -e "$installed/kalemo-desktop.exe" ] || fail "the machine-wide installation went into the user's folder"
[ -f "$program_data/Microsoft/Windows/Start Menu/Programs/Kalemo.lnk" ] || fail "no start-menu entry for all users"
[ "$(machine_record 'HKLM\Software\Kalemo' InstallScope)" = machine ] || fail "the machine records no machine-wide kind"
[ "$(machine_record 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kalemo' DisplayVersion)" = 0.1.12 ] ||
  fail "the machine records no version"
[ -z "$(recorded_version)" ] || fail "the machine-wide installation wrote the user's records"
echo "installed for the whole machine, silently"

wine "$machine/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the machine-wide uninstaller exited with $?"
wait_until "the machine-wide uninstaller" test ! -e "$machine/kalemo-desktop.exe"
[ ! -e "$program_data/Microsoft/Windows/Start Menu/Programs/Kalemo.lnk" ] || fail "the all-users start-menu entry stayed"
[ -z "$(machine_record 'HKLM\Software\Kalemo' InstallScope)" ] || fail "the machine's records stayed"
echo "uninstalled from the whole machine, silently"

#!/usr/bin/env bash
# The Windows release: the installer is signed with the version in the trusted comment, and its entry
# joins the Linux entry already in latest.json without replacing it.
#   release_test.sh DESKTOP_EXE HELPER_EXE WEBVIEW2_LOADER_DLL
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

mkdir -p "$work/build" "$work/backend" "$work/out"
cp "$1" "$work/build/kalemo-desktop.exe"
cp "$3" "$work/build/WebView2Loader.dll"
cp "$2" "$work/backend/kalemo-backend.exe"
minisign -G -f -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
echo '{"version":"0.1.13","platforms":{"linux-x86_64":{"url":"https://example.test/l.run","signature":"c2ln"}}}' \
  > "$work/out/latest.json"

"$root/release/make-release-windows" --key "$work/key.sec" --base-url https://example.test/r/ \
  --backend "$work/backend" --build "$work/build" --out "$work/out" --version 0.1.13 >/dev/null 2>"$work/log" ||
  { cat "$work/log"; fail "make-release-windows"; }

setup=$work/out/kalemo-desktop-0.1.13-windows-x86_64-setup.exe
minisign -V -q -p "$work/key.pub" -m "$setup" || fail "the signature does not verify"
grep -q 'version:0.1.13' "$setup.minisig" || fail "the trusted comment names no version"
jq -e '.version == "0.1.13" and .platforms["linux-x86_64"].url == "https://example.test/l.run"
       and .platforms["windows-x86_64"].url == "https://example.test/r/kalemo-desktop-0.1.13-windows-x86_64-setup.exe"' \
  "$work/out/latest.json" >/dev/null || { cat "$work/out/latest.json"; fail "latest.json"; }
[ "$(jq -r '.platforms["windows-x86_64"].signature' "$work/out/latest.json" | base64 -d)" = "$(cat "$setup.minisig")" ] ||
  fail "the manifest's signature is not the installer's"

"$root/release/make-release-windows" --key "$work/key.sec" --base-url http://example.test --backend "$work/backend" \
  --build "$work/build" --out "$work/out" >/dev/null 2>&1 && fail "a plain-http base address was accepted"
echo "signed, verified, merged into latest.json"

#!/usr/bin/env bash
# The Windows release: the installer is signed with the version in the trusted comment, and its entry
# joins the Linux entry already in latest.json without replacing it. Without a code-signing
# certificate the script says the release is unsigned; with one (made here, with a time-stamp server
# on loopback) the program, the service, the uninstaller and the installer carry Authenticode
# signatures that verify against it, time-stamped, and the WebView2 loader is left as it came.
#   release_test.sh DESKTOP_EXE HELPER_EXE WEBVIEW2_LOADER_DLL
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
tsa_pid=
trap '[ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null; rm -rf "$work"' EXIT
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
grep -q 'the release is unsigned' "$work/log" || { cat "$work/log"; fail "an unsigned release was not called so"; }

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
"$root/release/make-release-windows" --key "$work/key.sec" --base-url https://example.test --backend "$work/backend" \
  --build "$work/build" --out "$work/out" --webview2-loader "$work/none.dll" >/dev/null 2>&1 &&
  fail "a WebView2 loader that is not there was not noticed"
echo "signed, verified, merged into latest.json"

# Authenticode: a code-signing certificate and a time-stamp authority made for the test.
mkdir -p "$work/tsa" "$work/signed"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/sign.key" -out "$work/sign.pem" -days 2 \
  -subj "/CN=Kalemo Test Code Signing" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=critical,digitalSignature" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/tsa/tsa.key" -out "$work/tsa/tsa.pem" -days 2 \
  -subj "/CN=Kalemo Test Time Stamps" -addext "extendedKeyUsage=critical,timeStamping" \
  -addext "keyUsage=critical,digitalSignature" 2>/dev/null
echo 01 >"$work/tsa/serial"
printf '%s\n' '[tsa]' 'default_tsa = tsa_config' '[tsa_config]' "serial = $work/tsa/serial" \
  "signer_cert = $work/tsa/tsa.pem" "signer_key = $work/tsa/tsa.key" 'signer_digest = sha256' \
  'default_policy = 1.2.3.4.1' 'digests = sha256, sha384, sha512' 'accuracy = secs:1' \
  'ess_cert_id_chain = no' 'ess_cert_id_alg = sha256' >"$work/tsa/tsa.cnf"
"$root/tests/windows/support/timestamp_server.py" "$work/tsa" &
tsa_pid=$!
until [ -s "$work/tsa/port" ]; do
  kill -0 "$tsa_pid" 2>/dev/null || fail "the time-stamp server did not start"
  sleep 0.05
done
"$root/release/make-release-windows" --key "$work/key.sec" --base-url https://example.test/r \
  --backend "$work/backend" --build "$work/build" --out "$work/signed" --version 0.1.13 \
  --sign-cert "$work/sign.pem" --sign-key "$work/sign.key" --timestamp-url "http://127.0.0.1:$(cat "$work/tsa/port")" \
  >/dev/null 2>"$work/log" || { cat "$work/log"; fail "make-release-windows with a certificate"; }
! grep -q 'unsigned' "$work/log" || fail "a signed release was called unsigned"
setup=$work/signed/kalemo-desktop-0.1.13-windows-x86_64-setup.exe
minisign -V -q -p "$work/key.pub" -m "$setup" || fail "the signed installer's minisign signature does not verify"
authenticode() {
  osslsigncode verify -CAfile "$work/sign.pem" -TSA-CAfile "$work/tsa/tsa.pem" -in "$1" >"$work/verify.log" 2>&1 &&
    grep -q 'Timestamp Server Signature verification: ok' "$work/verify.log" ||
    { cat "$work/verify.log"; fail "$(basename "$1") carries no time-stamped signature of the test certificate"; }
}
authenticode "$setup"
7z x -y -o"$work/unpacked" "$setup" >/dev/null || fail "7z could not unpack the installer"
for name in kalemo-desktop.exe kalemo-backend.exe uninstall.exe; do
  found=$(find "$work/unpacked" -name "$name" -type f | head -n1)
  [ -n "$found" ] || fail "$name is not in the installer"
  authenticode "$found"
done
cmp -s "$(find "$work/unpacked" -name WebView2Loader.dll -type f | head -n1)" "$3" || fail "the WebView2 loader was changed"
echo "installer, program, service and uninstaller signed and time-stamped; the loader left as it came"

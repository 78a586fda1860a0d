#!/usr/bin/env bash
# The release as a Windows user gets it: scripts/package with a throw-away
# code-signing certificate made here, and without one. Checks the
# Authenticode signature with osslsigncode (and that it catches a changed
# byte), the SHA256SUMS against the files in the zip, and that a wrong
# password leaves no package behind. Writes only to its own temporary folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A self-signed certificate for code signing, in a password-protected PKCS#12.
password='throw away: $ "pass"'
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velmora test signer" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
printf '%s' "$password" >"$work/password"
openssl pkcs12 -export -in "$work/cert.pem" -inkey "$work/key.pem" \
  -passout "file:$work/password" -out "$work/signer.p12"
rm "$work/password"

# package OUT_DIR [VAR=VALUE...]: runs scripts/package into OUT_DIR, output
# in OUT_DIR.out and OUT_DIR.err; returns its status.
package() {
  local out=$1
  shift
  mkdir -p "$out"
  env -u VELMORA_SIGN_PKCS12 -u VELMORA_SIGN_PASSWORD VELMORA_DIST="$out" "$@" \
    "$root/scripts/package" >"$out.out" 2>"$out.err"
}

# unpack OUT_DIR: the one zip in OUT_DIR, unpacked into OUT_DIR/x; checks the
# zip's printed checksum and SHA256SUMS; prints the folder with the files.
unpack() {
  local out=$1 zip
  zip=$(head -n1 "$out.out")
  [[ $zip == "$out"/velmora-host-*.zip && -f $zip ]] || fail "no zip in $out: $(cat "$out.out")"
  (cd "$out" && sha256sum --quiet -c <(tail -n1 "$out.out")) || fail "the zip's printed checksum"
  /usr/bin/python3 -m zipfile -e "$zip" "$out/x"
  local dir
  dir=$(echo "$out"/x/velmora-host-*)
  [[ -f $dir/VelmoraHost.exe && -f $dir/SHA256SUMS ]] || fail "zip contents: $(ls -R "$out/x")"
  (cd "$dir" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS does not match the packaged files"
  [[ $(wc -l <"$dir/SHA256SUMS") == 2 ]] || fail "SHA256SUMS should list the exe and the read-me"
  echo "$dir"
}

# Signed: the signature verifies against the test certificate, a changed
# byte breaks it, and the checksums are those of the signed exe.
package "$work/signed" VELMORA_SIGN_PKCS12="$work/signer.p12" VELMORA_SIGN_PASSWORD="$password" ||
  fail "signed package: $(cat "$work/signed.err")"
grep -q "VelmoraHost.exe signed" "$work/signed.err" || fail "package should say the exe is signed"
dir=$(unpack "$work/signed")
osslsigncode verify -in "$dir/VelmoraHost.exe" -CAfile "$work/cert.pem" >"$work/verify.log" 2>&1 ||
  fail "signature does not verify: $(cat "$work/verify.log")"
grep -q "Subject: /CN=Velmora test signer" "$work/verify.log" || fail "signed by someone else"
cmp -s "$dir/VelmoraHost.exe" "$root/build/windows/VelmoraHost.exe" && fail "the packaged exe is the unsigned build"
cp "$dir/VelmoraHost.exe" "$work/changed.exe"
printf 'X' | dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
osslsigncode verify -in "$work/changed.exe" -CAfile "$work/cert.pem" >/dev/null 2>&1 &&
  fail "a changed exe still verifies"

# Unsigned: the build as it is, said to be unsigned.
package "$work/unsigned" || fail "unsigned package: $(cat "$work/unsigned.err")"
grep -q "unsigned" "$work/unsigned.err" || fail "package should say the exe is unsigned"
dir=$(unpack "$work/unsigned")
cmp -s "$dir/VelmoraHost.exe" "$root/build/windows/VelmoraHost.exe" || fail "the unsigned exe differs from the build"
osslsigncode verify -in "$dir/VelmoraHost.exe" -CAfile "$work/cert.pem" >/dev/null 2>&1 &&
  fail "an unsigned exe verifies"

# A wrong password or a certificate without its password: no package at all.
package "$work/wrong" VELMORA_SIGN_PKCS12="$work/signer.p12" VELMORA_SIGN_PASSWORD="not it" &&
  fail "packaged with a wrong password"
package "$work/nopass" VELMORA_SIGN_PKCS12="$work/signer.p12" &&
  fail "packaged without the certificate's password"
[[ -z $(find "$work/wrong" "$work/nopass" -type f) ]] || fail "a failed signing left files behind"
grep -q "not it" "$work/wrong.err" "$work/wrong.out" && fail "the password shows in the output"

echo "package: signed and unsigned releases check out"

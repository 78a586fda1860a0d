#!/usr/bin/env bash
# The release as a Windows user gets it: scripts/package with a throw-away
# code-signing certificate made here, and without one. Checks the
# Authenticode signatures of the exe and the MSI with osslsigncode (and that
# they catch a changed byte), the SHA256SUMS beside the zip and the MSI and
# inside the zip, the MSI's codes and version (msiinfo), and that a wrong
# password leaves no package behind. Writes only to its own temporary folder.
# (Installing the MSI under Wine is tests/release/msi_test.sh.)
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

version=$(sed -nE 's/^project\(velmora VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' "$root/CMakeLists.txt")

# unpack OUT_DIR: the one zip in OUT_DIR, unpacked into OUT_DIR/x; checks the
# printed paths, SHA256SUMS beside the packages and the one in the zip;
# prints the folder with the files.
unpack() {
  local out=$1 zip msi
  zip=$(sed -n 1p "$out.out")
  msi=$(sed -n 2p "$out.out")
  [[ $zip == "$out/velmora-host-$version.zip" && -f $zip ]] || fail "no zip in $out: $(cat "$out.out")"
  [[ $msi == "$out/velmora-host-$version.msi" && -f $msi ]] || fail "no MSI in $out: $(cat "$out.out")"
  (cd "$out" && sha256sum --quiet --strict -c SHA256SUMS) || fail "SHA256SUMS beside the packages"
  [[ $(cut -d' ' -f3 "$out/SHA256SUMS" | sort | tr '\n' ' ') == "velmora-host-$version.msi velmora-host-$version.zip " ]] ||
    fail "SHA256SUMS should list the zip and the MSI: $(cat "$out/SHA256SUMS")"
  cmp -s <(sed -n '3,$p' "$out.out") "$out/SHA256SUMS" || fail "the printed checksums are not SHA256SUMS"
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
grep -q "VelmoraHost.exe and the MSI signed" "$work/signed.err" || fail "package should say what it signed"
dir=$(unpack "$work/signed")
msi=$work/signed/velmora-host-$version.msi
osslsigncode verify -in "$msi" -CAfile "$work/cert.pem" >"$work/verify-msi.log" 2>&1 ||
  fail "the MSI's signature does not verify: $(cat "$work/verify-msi.log")"
grep -q "Subject: /CN=Velmora test signer" "$work/verify-msi.log" || fail "MSI signed by someone else"
# One byte changed inside the embedded cabinet (the program's files).
cp "$msi" "$work/changed.msi"
cab=$(grep -obUaP 'MSCF\x00\x00\x00\x00' "$msi" | head -n1 | cut -d: -f1)
[[ -n $cab ]] || fail "no cabinet in the MSI"
printf 'X' | dd of="$work/changed.msi" bs=1 seek=$((cab + 4096)) conv=notrunc 2>/dev/null
cmp -s "$msi" "$work/changed.msi" && fail "the byte was not changed"
osslsigncode verify -in "$work/changed.msi" -CAfile "$work/cert.pem" >/dev/null 2>&1 &&
  fail "a changed MSI still verifies"

# The product: its name, this version, the upgrade code every version
# shares and a product code of its own (derived from the version, so the
# same in both runs).
msiinfo export "$msi" Property >"$work/property.idt"
property() { awk -F'\t' -v k="$1" '$1 == k {print $2}' "$work/property.idt" | tr -d '\r'; }
[[ $(property ProductVersion) == "$version" ]] || fail "ProductVersion $(property ProductVersion)"
[[ $(property UpgradeCode) == "{6A0D3E52-4C7B-4F0E-9B61-2D8E5B7C1A94}" ]] || fail "UpgradeCode $(property UpgradeCode)"
product_code=$(property ProductCode)
[[ $product_code =~ ^\{[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}\}$ ]] || fail "ProductCode $product_code"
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
osslsigncode verify -in "$work/unsigned/velmora-host-$version.msi" -CAfile "$work/cert.pem" >/dev/null 2>&1 &&
  fail "an unsigned MSI verifies"
msiinfo export "$work/unsigned/velmora-host-$version.msi" Property >"$work/property.idt"
[[ $(property ProductCode) == "$product_code" ]] || fail "the product code changed between two builds of one version"

# A wrong password or a certificate without its password: no package at all.
package "$work/wrong" VELMORA_SIGN_PKCS12="$work/signer.p12" VELMORA_SIGN_PASSWORD="not it" &&
  fail "packaged with a wrong password"
package "$work/nopass" VELMORA_SIGN_PKCS12="$work/signer.p12" &&
  fail "packaged without the certificate's password"
[[ -z $(find "$work/wrong" "$work/nopass" -type f) ]] || fail "a failed signing left files behind"
grep -q "not it" "$work/wrong.err" "$work/wrong.out" && fail "the password shows in the output"

echo "package: signed and unsigned releases (zip and MSI) check out"

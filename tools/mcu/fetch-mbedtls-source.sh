#!/usr/bin/env bash
# Fetches the parts of Mbed TLS that check a nanoapp binary's signature
# (bignums, the P-256 curve, ECDSA, SHA-256, the static-buffer allocator)
# from Debian's source package, for the builds without OpenSSL (the MCU
# image, the 32-bit firmware tests) and for the host test of that verifier.
# Needs a deb-src entry for the release (tools/install-deps.sh adds one).
#   tools/mcu/fetch-mbedtls-source.sh <dir>
# Leaves the sources in <dir>/<version>/ (library/ and include/) and prints
# that directory; does nothing but print it when it is already there.
set -euo pipefail

dest_root=${1:?usage: fetch-mbedtls-source.sh <dir>}
package=mbedtls
version=$(apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1)
if [ -z "$version" ]; then
  echo "fetch-mbedtls-source: no source package $package; run tools/install-deps.sh" \
       "(it adds the deb-src entry and updates the package lists)" >&2
  exit 1
fi
dest="$dest_root/$version"
files=(asn1parse.c asn1write.c bignum.c constant_time.c ecdsa.c ecp.c ecp_curves.c
       memory_buffer_alloc.c platform.c platform_util.c sha256.c
       bn_mul.h common.h constant_time_internal.h constant_time_invasive.h ecp_invasive.h
       check_crypto_config.h)

if [ -f "$dest/.complete" ]; then
  echo "$dest"
  exit 0
fi

work=$(mktemp -d)
chmod 755 "$work"  # apt reads and writes it as its own user
trap 'rm -rf "$work"' EXIT
(
  cd "$work"
  if ! apt-get source --download-only -qq "$package=$version" >&2; then
    echo "fetch-mbedtls-source: 'apt-get source $package=$version' failed; run tools/install-deps.sh" >&2
    exit 1
  fi
  dpkg-source --no-check -x ./*.dsc src >&2
)
mkdir -p "$dest/library" "$dest/include"
for f in "${files[@]}"; do
  if [ -f "$work/src/library/$f" ]; then cp "$work/src/library/$f" "$dest/library/$f"; fi
done
cp -r "$work/src/include/mbedtls" "$dest/include/"
if [ -d "$work/src/include/psa" ]; then cp -r "$work/src/include/psa" "$dest/include/"; fi
cp "$work/src/LICENSE" "$dest/LICENSE" 2>/dev/null || true
touch "$dest/.complete"
echo "$dest"

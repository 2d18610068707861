#!/usr/bin/env bash
# Fetches the C runtime of nanopb (pb_common.c, pb_encode.c, pb_decode.c and
# their headers) from Debian's source package of the same version as the
# installed libnanopb-dev, for the builds that compile it themselves (the
# MCU image, the 32-bit firmware tests). Needs a deb-src entry for the
# release (tools/install-deps.sh adds one).
#   tools/mcu/fetch-nanopb-source.sh <dir>
# Leaves the runtime in <dir>/<version>/ and prints that directory; does
# nothing but print it when it is already there.
set -euo pipefail

dest_root=${1:?usage: fetch-nanopb-source.sh <dir>}
version=$(dpkg-query -W -f='${source:Version}' libnanopb-dev)
package=$(dpkg-query -W -f='${source:Package}' libnanopb-dev)
dest="$dest_root/$version"
files=(pb.h pb_common.h pb_common.c pb_encode.h pb_encode.c pb_decode.h pb_decode.c LICENSE.txt)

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
    echo "fetch-nanopb-source: 'apt-get source $package=$version' failed; run tools/install-deps.sh" \
         "(it adds the deb-src entry and updates the package lists)" >&2
    exit 1
  fi
  dpkg-source --no-check -x ./*.dsc src >&2
)
mkdir -p "$dest"
for f in "${files[@]}"; do
  cp "$work/src/$f" "$dest/$f"
done
# The runtime must be the one the installed headers describe.
for h in pb.h pb_common.h pb_encode.h pb_decode.h; do
  if ! cmp -s "$dest/$h" "/usr/include/$h"; then
    echo "fetch-nanopb-source: $h of $package $version differs from /usr/include/$h" >&2
    exit 1
  fi
done
touch "$dest/.complete"
echo "$dest"

#!/usr/bin/env bash
# Fetches FreeType's library source (its headers, the base, the TrueType
# driver, the sfnt and PostScript-names modules and the anti-aliasing
# rasteriser) from Debian's source package of the same version as the
# installed libfreetype-dev, for the MCU build, which compiles it itself.
# Needs a deb-src entry for the release (tools/install-deps.sh adds one).
#   tools/mcu/fetch-freetype-source.sh <dir>
# Leaves the source in <dir>/<version>/ and prints that directory; does
# nothing but print it when it is already there.
set -euo pipefail

dest_root=${1:?usage: fetch-freetype-source.sh <dir>}
arch=$(dpkg --print-architecture)
version=$(dpkg-query -W -f='${source:Version}' "libfreetype-dev:$arch")
package=$(dpkg-query -W -f='${source:Package}' "libfreetype-dev:$arch")
dest="$dest_root/$version"
dirs=(include src/base src/truetype src/sfnt src/smooth src/psnames src/raster docs)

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
    echo "fetch-freetype-source: 'apt-get source $package=$version' failed; run tools/install-deps.sh" \
         "(it adds the deb-src entry and updates the package lists)" >&2
    exit 1
  fi
  dpkg-source --no-check -x ./*.dsc src >&2
)
rm -rf "$dest"
mkdir -p "$dest/src"
for d in "${dirs[@]}"; do
  mkdir -p "$dest/$(dirname "$d")"
  cp -r "$work/src/$d" "$dest/$d"
done
cp "$work/src/LICENSE.TXT" "$dest/"
touch "$dest/.complete"
echo "$dest"

#!/usr/bin/env bash
# Builds the release once and writes, under dist/, the Debian package harlox_<version>_<arch>.deb
# and the tarball Harlox-<version>-Linux-<arch>.tar.gz (the plug-in bundles and Standalones of Harlox
# and Harlox Key, harlox-render, INSTALL and LICENSE), both from that build, with stripped binaries.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$HARLOX_ROOT/scripts/setup.sh" >/dev/null
export HARLOX_BUILD="${HARLOX_PACKAGE_BUILD:-$HARLOX_ROOT/build-package}"
harlox_configure -DHARLOX_BUILD_TESTS=OFF -DHARLOX_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr \
    -DHARLOX_VST3_INSTALL_DIR:STRING=lib/vst3 -DHARLOX_LV2_INSTALL_DIR:STRING=lib/lv2
harlox_build --target Harlox_VST3 Harlox_LV2 Harlox_Standalone HarloxKey_VST3 HarloxKey_LV2 HarloxKey_Standalone \
    harlox-render harlox_package_files

dist="$HARLOX_ROOT/dist"
mkdir -p "$dist"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$HARLOX_BUILD/CMakeCache.txt")

(cd "$HARLOX_BUILD" && cpack -G DEB >/dev/null)
deb="$dist/harlox_${version}_$(dpkg --print-architecture).deb"

# The tarball: the same installed files, laid out to be copied into ~/.vst3, ~/.lv2 and a folder on PATH.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage/root" cmake --install "$HARLOX_BUILD" --strip >/dev/null
name="Harlox-$version-Linux-$(uname -m)"
mkdir "$stage/$name"
for product in Harlox HarloxKey; do
  cp -a "$stage/root/usr/lib/vst3/$product.vst3" "$stage/root/usr/lib/lv2/$product.lv2" "$stage/root/usr/bin/$product" \
        "$stage/$name/"
done
cp -a "$stage/root/usr/bin/harlox-render" "$stage/$name/"
cp "$HARLOX_ROOT/packaging/INSTALL" "$HARLOX_ROOT/LICENSE" "$stage/$name/"
tar -C "$stage" --owner=0 --group=0 --numeric-owner -czf "$dist/$name.tar.gz" "$name"

echo "Written:"
echo "  $deb"
echo "  $dist/$name.tar.gz"

#!/bin/sh
# The Debian package of this build: cpack makes it, it holds the installed files under /usr, and
# its dependencies name the libraries the programs link (found by dpkg-shlibdeps).
# Usage: debian_package_test.sh BUILD_DIR EXPECTED_FILES_LIST
set -eu
build=$1
expected=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$tmp"/velkaro_*.deb)
echo "$deb"

dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^[^.]*\.\//, ""); print }' | LC_ALL=C sort >"$tmp/found"
sed 's|^|usr/|' "$expected" | LC_ALL=C sort >"$tmp/expected"
if ! diff -u "$tmp/expected" "$tmp/found"; then
  echo "FAIL: the package holds other files than expected (- missing, + extra)"
  exit 1
fi

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libqt6core6 libvips42 libfreetype6 libc6 qt6-qpa-plugins; do
  printf '%s\n' "$depends" | grep -q "$package" || { echo "FAIL: no dependency on $package"; exit 1; }
done
[ "$(dpkg-deb --field "$deb" Package)" = velkaro ] || { echo "FAIL: package name"; exit 1; }

# The description names every format the figure is exported in.
description=$(dpkg-deb --field "$deb" Description)
printf '%s\n' "$description" | tr '\n' ' ' | grep -q 'PNG, JPEG, TIFF, PDF or *SVG' ||
  { echo "FAIL: the description does not name PDF and SVG: $description"; exit 1; }

# The copyright file, in the machine-readable format, with the terms of the font it carries.
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/velkaro/copyright >"$tmp/copyright" ||
  { echo "FAIL: no /usr/share/doc/velkaro/copyright"; exit 1; }
head -n 1 "$tmp/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  { echo "FAIL: the copyright file is not in the machine-readable format"; exit 1; }
grep -q '^Files: usr/share/velkaro/fonts/\*$' "$tmp/copyright" && grep -q '^License: bitstream-vera$' "$tmp/copyright" ||
  { echo "FAIL: the copyright file does not state the font's terms"; exit 1; }
grep -q '^Files: usr/share/velkaro/fonts/LiberationSans-\*$' "$tmp/copyright" && grep -q '^License: SIL-OFL-1.1$' "$tmp/copyright" ||
  { echo "FAIL: the copyright file does not state the terms of Liberation Sans"; exit 1; }

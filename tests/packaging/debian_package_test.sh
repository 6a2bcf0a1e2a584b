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

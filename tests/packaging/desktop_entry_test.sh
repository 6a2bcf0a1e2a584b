#!/bin/sh
# The desktop entry passes desktop-file-validate (hints allowed, nothing worse) and, once in a
# desktop database beside the figure file type, is the application for figure files and one
# for images.
# Usage: desktop_entry_test.sh SOURCE_DIR VELKARO_DIR
set -eu
source_dir=$1
velkaro_dir=$2
for tool in desktop-file-validate update-desktop-database update-mime-database xdg-mime gio; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing"; exit 77; }
done
entry="$source_dir/packaging/velkaro.desktop"
out=$(desktop-file-validate "$entry") || { echo "$out"; exit 1; }
if printf '%s\n' "$out" | grep -E -q ': (error|warning):'; then
  echo "$out"
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/share/applications" "$tmp/share/mime/packages" "$tmp/home"
cp "$entry" "$tmp/share/applications/"
cp "$source_dir/packaging/velkaro-mime.xml" "$tmp/share/mime/packages/velkaro.xml"
# The desktop lists an entry only when its program is on the PATH.
export PATH="$velkaro_dir:$PATH" XDG_DATA_DIRS="$tmp/share:/usr/share" XDG_DATA_HOME="$tmp/home" \
       XDG_CONFIG_HOME="$tmp/home" XDG_CURRENT_DESKTOP=GNOME
update-mime-database "$tmp/share/mime"
update-desktop-database "$tmp/share/applications"
default=$(xdg-mime query default application/x-velkaro-figure)
[ "$default" = velkaro.desktop ] || { echo "FAIL: figure files open with '$default'"; exit 1; }
gio mime image/tiff | grep -q 'velkaro.desktop' || { echo "FAIL: not offered for TIFF images"; exit 1; }
echo "desktop entry valid; the application for application/x-velkaro-figure"

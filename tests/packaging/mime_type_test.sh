#!/bin/sh
# The description of the figure file type parses, and once in a MIME database the desktop names
# the type of a figure file by its suffix, and of a renamed one by its content, also when it is
# named *.json; a layout file, JSON without "panels", and other JSON are not taken for figures.
# Usage: mime_type_test.sh SOURCE_DIR VELKARO_RENDER
set -eu
source_dir=$1
render=$2
for tool in xmllint update-mime-database xdg-mime gio; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing"; exit 77; }
done
xml="$source_dir/packaging/velkaro-mime.xml"
xmllint --noout "$xml"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/share/mime/packages" "$tmp/home"
cp "$xml" "$tmp/share/mime/packages/velkaro.xml"
XDG_DATA_DIRS="$tmp/share:/usr/share" update-mime-database "$tmp/share/mime"

logo="$source_dir/resources/Velkaro logo.png"
"$render" --save-figure "$tmp/figure.velkaro" "$logo" - "$logo" >/dev/null
"$render" --save-layout "$tmp/layout.json" >/dev/null
cp "$tmp/figure.velkaro" "$tmp/renamed figure"
cp "$tmp/figure.velkaro" "$tmp/renamed figure.json"
cp "$tmp/layout.json" "$tmp/renamed layout"
printf '{"name": "x", "count": 1}\n' >"$tmp/object.json"
printf '[1, 2]\n' >"$tmp/array.json"
printf '  {"version": 1, "panels": []}\n' >"$tmp/indented.json"

type_of() {
  XDG_DATA_DIRS="$tmp/share:/usr/share" XDG_DATA_HOME="$tmp/home" XDG_CURRENT_DESKTOP=GNOME \
    xdg-mime query filetype "$1"
}
status=0
figure=application/x-velkaro-figure
check() {
  got=$(type_of "$tmp/$1")
  if { [ "$2" = is ] && [ "$got" = "$figure" ]; } || { [ "$2" = not ] && [ -n "$got" ] && [ "$got" != "$figure" ]; }; then
    echo "$1: $got"
  else
    echo "FAIL: $1 is '$got'"
    status=1
  fi
}
check figure.velkaro is
check "renamed figure" is
check "renamed figure.json" is
check layout.json not
check "renamed layout" not
check object.json not
check array.json not
check indented.json not
exit $status

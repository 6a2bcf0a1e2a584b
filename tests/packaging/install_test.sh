#!/bin/sh
# An installation into a temporary prefix holds exactly the listed files, the icons have their
# sizes, and the installed programs run from there: velkaro-render draws the panel letters with
# the font installed beside it.
# Usage: install_test.sh BUILD_DIR EXPECTED_FILES_LIST SOURCE_DIR
set -eu
build=$1
expected=$2
source_dir=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"

(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$tmp/found"
LC_ALL=C sort "$expected" >"$tmp/expected"
if ! diff -u "$tmp/expected" "$tmp/found"; then
  echo "FAIL: the installation holds other files than expected (- missing, + extra)"
  exit 1
fi

# Width and height of a PNG from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d", $3*256+$4, $7*256+$8 }'; }
for size in 16 22 24 32 48 64 128 256 512; do
  got=$(png_size "$prefix/share/icons/hicolor/${size}x${size}/apps/velkaro.png")
  [ "$got" = "$size $size" ] || { echo "FAIL: the ${size}px icon is $got"; exit 1; }
done

for page in velkaro velkaro-render; do
  gzip -dc "$prefix/share/man/man1/$page.1.gz" | grep -q '^\.TH' ||
    { echo "FAIL: $page.1.gz is no manual page"; exit 1; }
done
"$prefix/bin/velkaro" --version | grep -q '^velkaro [0-9]' || { echo "FAIL: velkaro --version"; exit 1; }

# The same figure from the build and from the installation: the same font, the same pixels.
logo="$source_dir/resources/Velkaro logo.png"
render() { "$1" --cols 2 --rows 1 --scale-bar -o "$2" "$logo" "$logo" >/dev/null; }
render "$build/velkaro/cli/velkaro-render" "$tmp/built.png"
render "$prefix/bin/velkaro-render" "$tmp/installed.png"
cmp -s "$tmp/built.png" "$tmp/installed.png" || { echo "FAIL: the installed renderer draws differently"; exit 1; }
# Another font in its place changes the letters: the installed one is the one that is read.
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
if [ -f "$bold" ]; then
  cp "$bold" "$prefix/share/velkaro/fonts/DejaVuSans.ttf"
  render "$prefix/bin/velkaro-render" "$tmp/bold.png"
  if cmp -s "$tmp/built.png" "$tmp/bold.png"; then
    echo "FAIL: the installed renderer does not read share/velkaro/fonts/DejaVuSans.ttf"
    exit 1
  fi
fi
# The same for the second family, in its bold face too: the installed files are the ones read.
render_liberation() { "$1" --cols 2 --rows 1 --font "Liberation Sans" --bold-letters --column-header 1=Control -o "$2" "$logo" "$logo" >/dev/null; }
render_liberation "$build/velkaro/cli/velkaro-render" "$tmp/built_liberation.png"
render_liberation "$prefix/bin/velkaro-render" "$tmp/installed_liberation.png"
cmp -s "$tmp/built_liberation.png" "$tmp/installed_liberation.png" ||
  { echo "FAIL: the installed renderer draws Liberation Sans differently"; exit 1; }
for face in Regular Bold; do
  other=Bold
  [ "$face" = Bold ] && other=Regular
  cp "$prefix/share/velkaro/fonts/LiberationSans-$face.ttf" "$tmp/kept.ttf"
  cp "$prefix/share/velkaro/fonts/LiberationSans-$other.ttf" "$prefix/share/velkaro/fonts/LiberationSans-$face.ttf"
  render_liberation "$prefix/bin/velkaro-render" "$tmp/swapped.png"
  cp "$tmp/kept.ttf" "$prefix/share/velkaro/fonts/LiberationSans-$face.ttf"
  if cmp -s "$tmp/built_liberation.png" "$tmp/swapped.png"; then
    echo "FAIL: the installed renderer does not read share/velkaro/fonts/LiberationSans-$face.ttf"
    exit 1
  fi
done
echo "installation complete: $(wc -l <"$tmp/expected") files"

#!/bin/sh
# Writes N very noisy camera-like 12 MP JPEGs (4032 x 3024, quality 90) into DIR: a colour
# gradient under strong gaussian sensor noise, as a dim scene shot at a high ISO gives them.
# Deflate finds almost no repeats in such pictures, which makes them the hard case for PNG.
#   bench/make_noisy_photos.sh DIR [N] [WIDTH HEIGHT]      (N defaults to 4)
# Needs the vips command line tool (Debian package libvips-tools).
set -eu
dir=$1
n=${2:-4}
w=${3:-4032}
h=${4:-3024}
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
vips xyz "$tmp/xy.v" "$w" "$h"
vips extract_band "$tmp/xy.v" "$tmp/x.v" 0
vips extract_band "$tmp/xy.v" "$tmp/y.v" 1
i=1
while [ "$i" -le "$n" ]; do
  s=$((i * 211))
  # One channel: a gradient across the picture (its direction differs by channel and
  # picture) plus noise of sigma 24.
  channel() {
    vips linear "$tmp/x.v" "$tmp/gx.v" "$(echo "(40 + 30 * $1) / $w" | bc -l)" $((30 + 10 * i))
    vips linear "$tmp/y.v" "$tmp/gy.v" "$(echo "(90 - 25 * $1) / $h" | bc -l)" 20
    vips add "$tmp/gx.v" "$tmp/gy.v" "$tmp/g.v"
    vips gaussnoise "$tmp/noise.v" "$w" "$h" --sigma 24 --mean 0 --seed $((s + $1))
    vips add "$tmp/g.v" "$tmp/noise.v" "$tmp/ch$1.v"
  }
  channel 0
  channel 1
  channel 2
  vips bandjoin "$tmp/ch0.v $tmp/ch1.v $tmp/ch2.v" "$tmp/rgb.v"
  vips cast "$tmp/rgb.v" "$tmp/rgb8.v" uchar
  vips copy "$tmp/rgb8.v" "$tmp/srgb.v" --interpretation srgb
  vips jpegsave "$tmp/srgb.v" "$dir/noisy$i.jpg" --Q 90 --strip
  rm -f "$tmp"/g*.v "$tmp"/noise.v "$tmp"/ch*.v "$tmp"/rgb*.v "$tmp"/srgb.v
  i=$((i + 1))
done

#!/bin/sh
# Writes N camera-like 12 MP JPEGs (4032 x 3024, quality 92) into DIR: colour fields at
# several scales, cell-like objects with sharp edges and fine texture, and sensor noise, so
# that decoders and encoders see the statistics of photographs rather than flat colours.
# With KIND noisy, very noisy ones instead (quality 90, DIR/noisy1.jpg ...): a colour gradient
# under strong gaussian sensor noise, as a dim scene shot at a high ISO gives them. Deflate
# finds almost no repeats in such pictures, which makes them the hard case for PNG.
#   bench/make_photos.sh DIR [N] [WIDTH HEIGHT] [KIND]      (N defaults to 4)
# Needs the vips command line tool (Debian package libvips-tools).
set -eu
dir=$1
n=${2:-4}
w=${3:-4032}
h=${4:-3024}
kind=${5:-camera}
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# save FILE QUALITY: the three channels that `channel` makes, as an sRGB JPEG.
save() {
  channel 0
  channel 1
  channel 2
  vips bandjoin "$tmp/ch0.v $tmp/ch1.v $tmp/ch2.v" "$tmp/rgb.v"
  vips cast "$tmp/rgb.v" "$tmp/rgb8.v" uchar
  vips copy "$tmp/rgb8.v" "$tmp/srgb.v" --interpretation srgb
  vips jpegsave "$tmp/srgb.v" "$1" --Q "$2" --strip
}
if [ "$kind" = noisy ]; then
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
    save "$dir/noisy$i.jpg" 90
    rm -f "$tmp"/g*.v "$tmp"/noise.v "$tmp"/ch*.v "$tmp"/rgb*.v "$tmp"/srgb.v
    i=$((i + 1))
  done
  exit 0
fi
i=1
while [ "$i" -le "$n" ]; do
  s=$((i * 101))
  # One channel of light: broad shading, mid-size texture, cells with sharp rims, fine grain.
  channel() {
    vips perlin "$tmp/broad.v" "$w" "$h" --cell-size 900 --seed $(($s + $1))
    vips perlin "$tmp/mid.v" "$w" "$h" --cell-size 60 --seed $(($s + $1 + 7))
    vips perlin "$tmp/fine.v" "$w" "$h" --cell-size 6 --seed $(($s + $1 + 13))
    vips worley "$tmp/cells.v" "$w" "$h" --cell-size 220 --seed $(($s + 3))
    vips gaussnoise "$tmp/noise.v" "$w" "$h" --sigma 7 --mean 0 --seed $(($s + $1 + 29))
    vips linear "$tmp/broad.v" "$tmp/a.v" 150 150
    vips linear "$tmp/mid.v" "$tmp/b.v" 45 0
    vips linear "$tmp/fine.v" "$tmp/c.v" 18 0
    # Cells: bright inside, a dark rim where the distance to the centre passes a threshold.
    vips relational_const "$tmp/cells.v" "$tmp/rim.v" moreeq 95
    vips linear "$tmp/rim.v" "$tmp/d.v" 0.25 $((10 + 20 * $1))
    vips add "$tmp/a.v" "$tmp/b.v" "$tmp/ab.v"
    vips add "$tmp/ab.v" "$tmp/c.v" "$tmp/abc.v"
    vips subtract "$tmp/abc.v" "$tmp/d.v" "$tmp/abcd.v"
    vips add "$tmp/abcd.v" "$tmp/noise.v" "$tmp/ch$1.v"
  }
  save "$dir/photo$i.jpg" 92
  rm -f "$tmp"/*.v
  i=$((i + 1))
done

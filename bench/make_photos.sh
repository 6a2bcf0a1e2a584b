#!/bin/sh
# Writes N camera-like 12 MP JPEGs (4032 x 3024, quality 92) into DIR: colour fields at
# several scales, cell-like objects with sharp edges and fine texture, and sensor noise, so
# that decoders and encoders see the statistics of photographs rather than flat colours.
#   bench/make_photos.sh DIR [N] [WIDTH HEIGHT]      (N defaults to 4)
# Needs the vips command line tool (Debian package libvips-tools).
set -eu
dir=$1
n=${2:-4}
w=${3:-4032}
h=${4:-3024}
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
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
  channel 0
  channel 1
  channel 2
  vips bandjoin "$tmp/ch0.v $tmp/ch1.v $tmp/ch2.v" "$tmp/rgb.v"
  vips cast "$tmp/rgb.v" "$tmp/rgb8.v" uchar
  vips copy "$tmp/rgb8.v" "$tmp/srgb.v" --interpretation srgb
  vips jpegsave "$tmp/srgb.v" "$dir/photo$i.jpg" --Q 92 --strip
  rm -f "$tmp"/*.v
  i=$((i + 1))
done

#!/bin/sh
# Writes four microscopy- and astronomy-like PNGs of 0.3 to 1 MP into DIR: dark, noisy
# backgrounds with soft bright structures (cells, nuclei) or sparse point sources (stars).
#   bench/make_micrographs.sh DIR
# Needs the vips command line tool (Debian package libvips-tools).
set -eu
dir=$1
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=1
for size in "640 480" "1024 1024" "800 600" "960 720"; do
  set -- $size
  w=$1
  h=$2
  s=$((i * 37))
  # Background: dark with shot-like noise.
  vips gaussnoise "$tmp/bg.v" "$w" "$h" --sigma 4 --mean 12 --seed $s
  if [ $((i % 2)) -eq 1 ]; then
    # Cells: soft blobs where the cell distance is small, blurred.
    vips worley "$tmp/cells.v" "$w" "$h" --cell-size 90 --seed $s
    vips relational_const "$tmp/cells.v" "$tmp/in.v" less 22
    vips gaussblur "$tmp/in.v" "$tmp/soft.v" 7
    vips linear "$tmp/soft.v" "$tmp/glow.v" 0.6 0
  else
    # Stars: sparse bright points of a few pixels.
    vips gaussnoise "$tmp/sky.v" "$w" "$h" --sigma 1 --mean 0 --seed $((s + 1))
    vips relational_const "$tmp/sky.v" "$tmp/pts.v" more 3.1
    vips gaussblur "$tmp/pts.v" "$tmp/soft.v" 0.9
    vips linear "$tmp/soft.v" "$tmp/glow.v" 3 0
  fi
  vips add "$tmp/bg.v" "$tmp/glow.v" "$tmp/g.v"
  vips linear "$tmp/g.v" "$tmp/r.v" 0.35 0
  vips linear "$tmp/bg.v" "$tmp/b.v" 0.5 0
  vips bandjoin "$tmp/r.v $tmp/g.v $tmp/b.v" "$tmp/rgb.v"
  vips cast "$tmp/rgb.v" "$tmp/rgb8.v" uchar
  vips copy "$tmp/rgb8.v" "$tmp/srgb.v" --interpretation srgb
  vips pngsave "$tmp/srgb.v" "$dir/micro$i.png" --strip
  rm -f "$tmp"/*.v
  i=$((i + 1))
done

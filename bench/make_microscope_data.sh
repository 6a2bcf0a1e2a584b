#!/bin/sh
# Writes microscope-like 16-bit TIFFs into DIR, as a 12-bit camera gives them (values
# 100...4095, nuclei on a dark, noisy background):
#   camera12.tif     one plane, W x H
#   two_channel.ome.tif   two channels (nuclei, and a second stain) with OME-XML naming them
#                    green and magenta
#   hyperstack.tif   an ImageJ hyperstack of 3 channels x 5 slices; the nuclei grow brighter
#                    with z, so each slice looks different
#   bench/make_microscope_data.sh DIR [W H]
# Needs the vips command line tool (libvips-tools) and python3 with PIL (python3-pil).
set -eu
dir=$1
w=${2:-2048}
h=${3:-1536}
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# plane NAME SEED PEAK [ring]: nuclei (or, with ring, the membranes around them) of height PEAK
# over a background of 180 with noise, in 100...4095. Planes of one seed show the same cells.
plane() {
  vips gaussnoise "$tmp/bg.v" "$w" "$h" --sigma 22 --mean 180 --seed "$2"
  vips worley "$tmp/cells.v" "$w" "$h" --cell-size 150 --seed "$2"
  if [ "${4:-}" = ring ]; then
    vips relational_const "$tmp/cells.v" "$tmp/out.v" more 20
    vips relational_const "$tmp/cells.v" "$tmp/near.v" less 26
    vips boolean "$tmp/out.v" "$tmp/near.v" "$tmp/in.v" and
    rm -f "$tmp/out.v" "$tmp/near.v"
  else
    vips relational_const "$tmp/cells.v" "$tmp/in.v" less 16
  fi
  vips gaussblur "$tmp/in.v" "$tmp/soft.v" 4
  vips linear "$tmp/soft.v" "$tmp/glow.v" "$(echo "$3 / 255" | bc -l)" 0
  # Shot noise on the nuclei: brighter parts vary more.
  vips gaussnoise "$tmp/shot.v" "$w" "$h" --sigma 1 --mean 0 --seed $(($2 + 1000))
  vips linear "$tmp/glow.v" "$tmp/sd.v" 0.05 0
  vips multiply "$tmp/shot.v" "$tmp/sd.v" "$tmp/n.v"
  vips linear "$tmp/n.v" "$tmp/n2.v" 1 0
  vips add "$tmp/bg.v" "$tmp/glow.v" "$tmp/s.v"
  vips add "$tmp/s.v" "$tmp/n2.v" "$tmp/t.v"
  vips relational_const "$tmp/t.v" "$tmp/lo.v" less 100
  vips relational_const "$tmp/t.v" "$tmp/hi.v" more 4095
  vips ifthenelse "$tmp/lo.v" "$tmp/k100.v" "$tmp/t.v" "$tmp/u.v"
  vips ifthenelse "$tmp/hi.v" "$tmp/k4095.v" "$tmp/u.v" "$tmp/v.v"
  vips cast "$tmp/v.v" "$tmp/$1.v" ushort
  vips rawsave "$tmp/$1.v" "$tmp/$1.raw"
  rm -f "$tmp/bg.v" "$tmp/cells.v" "$tmp/in.v" "$tmp/soft.v" "$tmp/glow.v" "$tmp/shot.v" "$tmp/sd.v" \
    "$tmp/n.v" "$tmp/n2.v" "$tmp/s.v" "$tmp/t.v" "$tmp/lo.v" "$tmp/hi.v" "$tmp/u.v" "$tmp/v.v" "$tmp/$1.v"
}

vips black "$tmp/k0.v" "$w" "$h"
vips linear "$tmp/k0.v" "$tmp/k100.v" 1 100
vips linear "$tmp/k0.v" "$tmp/k4095.v" 1 4095

plane cam 11 3300
plane c1 21 3400
plane c2 21 1800 ring
for z in 1 2 3 4 5; do
  plane "h1_$z" 31 $((500 * z + 600))
  plane "h2_$z" 31 $((300 * z + 600)) ring
  plane "h3_$z" $((40 + z)) $((400 * z + 300))
done

/usr/bin/python3 - "$tmp" "$dir" "$w" "$h" <<'EOF'
import sys
from PIL import Image
tmp, out, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

def page(name):
    with open(f"{tmp}/{name}.raw", "rb") as f:
        return Image.frombytes("I;16", (w, h), f.read())

page("cam").save(f"{out}/camera12.tif")

ome = ('<?xml version="1.0" encoding="UTF-8"?>'
       '<OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06">'
       '<Image ID="Image:0" Name="two channels"><Pixels ID="Pixels:0" DimensionOrder="XYCZT" '
       f'Type="uint16" SizeX="{w}" SizeY="{h}" SizeC="2" SizeZ="1" SizeT="1">'
       '<Channel ID="Channel:0:0" Name="Nuclei" SamplesPerPixel="1" Color="16711935"/>'
       '<Channel ID="Channel:0:1" Name="Membrane" SamplesPerPixel="1" Color="-16711681"/>'
       '<TiffData IFD="0" PlaneCount="2"/></Pixels></Image></OME>')
first = page("c1")
first.save(f"{out}/two_channel.ome.tif", save_all=True, append_images=[page("c2")], description=ome)

ij = "ImageJ=1.54f\nimages=15\nchannels=3\nslices=5\nhyperstack=true\nmode=composite\nloop=false\n"
pages = [page(f"h{c}_{z}") for z in range(1, 6) for c in range(1, 4)]
pages[0].save(f"{out}/hyperstack.tif", save_all=True, append_images=pages[1:], description=ij)
EOF

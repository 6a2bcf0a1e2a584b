#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into OUTDIR/<target>/: small valid pictures of
# each format, colour type and layout (made here with the image library's command-line tool),
# layout documents, geometry strings, dropped-file texts, PANEL arguments, flag values and lists of
# recent figures. STACK_SEEDS, when given, is the program that adds microscopy stacks (ImageJ,
# OME, several samples a pixel).
# Usage: make_seeds.sh OUTDIR [STACK_SEEDS]
set -euo pipefail
out="$1"
stack_seeds="${2:-}"
rm -rf "$out"
mkdir -p "$out"/{decode_image,settings_document,figure_document,geometry,drop_paths,panel_spec,stack_metadata,map_planes,render_options,render_arguments,jpeg_rows,recent_figures,region_read,export_metadata}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ----- pictures ---------------------------------------------------------------------------------
d="$out/decode_image"
cd "$work"
# A noisy grey picture, an RGB one from three differently shifted copies, and an alpha band.
vips gaussnoise noise.v 40 28 --mean 110 --sigma 45
vips cast noise.v g.v uchar
vips rot g.v g180.v d180
vips flip g.v gflip.v horizontal
vips bandjoin "g.v g180.v gflip.v" rgb_raw.v
vips copy rgb_raw.v rgb.v --interpretation srgb
vips copy g.v grey.v --interpretation b-w
vips bandjoin "rgb.v g.v" rgba.v
vips bandjoin "grey.v g180.v" greya.v
vips cast rgb.v rgb16_raw.v ushort --shift
vips copy rgb16_raw.v rgb16.v --interpretation rgb16
vips cast grey.v grey16_raw.v ushort --shift
vips copy grey16_raw.v grey16.v --interpretation grey16

try() { "$@" >/dev/null 2>&1 || true; }
try vips pngsave rgb.v "$d/rgb.png"
try vips pngsave rgba.v "$d/rgba.png"
try vips pngsave grey.v "$d/grey.png"
try vips pngsave greya.v "$d/grey_alpha.png"
try vips pngsave rgb16.v "$d/rgb16.png"
try vips pngsave grey16.v "$d/grey16.png"
try vips pngsave rgb.v "$d/palette.png" --palette
try vips pngsave rgb.v "$d/interlaced.png" --interlace
try vips jpegsave rgb.v "$d/baseline.jpg" --Q 85
try vips jpegsave rgb.v "$d/progressive.jpg" --Q 85 --interlace
try vips jpegsave grey.v "$d/grey.jpg" --Q 85
try vips jpegsave rgb.v "$d/subsample_off.jpg" --Q 85 --subsample-mode off
try vips jpegsave rgb.v "$d/restart.jpg" --Q 85 --restart-interval 2
try vips tiffsave rgb.v "$d/strips.tif" --compression none
try vips tiffsave rgb.v "$d/lzw.tif" --compression lzw --predictor horizontal
try vips tiffsave rgb.v "$d/deflate_tiles.tif" --compression deflate --tile --tile-width 16 --tile-height 16
try vips tiffsave rgb.v "$d/packbits.tif" --compression packbits
try vips tiffsave rgb.v "$d/jpeg.tif" --compression jpeg
try vips tiffsave rgba.v "$d/rgba.tif"
try vips tiffsave grey16.v "$d/grey16.tif"
try vips tiffsave rgb16.v "$d/rgb16_big_endian.tif" --bigtiff
try vips tiffsave rgb.v "$d/pyramid.tif" --tile --pyramid --tile-width 16 --tile-height 16
try vips gifsave rgb.v "$d/picture.gif"
try vips gifsave grey.v "$d/grey.gif"
try vips heifsave rgb.v "$d/photo.heic" --Q 50
# BMP: written byte by byte (3 x 2 px), 24-bit and 8-bit RLE with a two-colour palette.
printf 'BM\x4e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x03\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x18\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00\x00\x00\x80\x80\x80\x00\x00\x00' > "$d/rgb24.bmp"
printf 'BM\x48\x00\x00\x00\x00\x00\x00\x00\x3e\x00\x00\x00\x28\x00\x00\x00\x03\x00\x00\x00\x02\x00\x00\x00\x01\x00\x08\x00\x01\x00\x00\x00\x0a\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\x00\x03\x01\x00\x00\x02\x00\x01\x00\x00\x01' > "$d/rle8.bmp"

# Stacks: three grey pages of one file, 16-bit and float.
vips join grey16.v grey16.v pair16.v vertical
vips join pair16.v grey16.v stack16.v vertical
try vips tiffsave stack16.v "$d/stack16.tif" --page-height 28
vips cast stack16.v stackf.v float
try vips tiffsave stackf.v "$d/stack_float.tif" --page-height 28 --compression deflate

# Hyperstacks, OME-TIFF and pages of several samples, and the same made hostile: a display
# range too wide to map, more channels than are opened, a picture one pixel wide and very tall.
if [ -n "$stack_seeds" ]; then "$stack_seeds" "$d"; fi

# Pyramids and pictures of several: levels as SubIFDs and as pages, a BigTIFF, an OME-TIFF of two
# positions, and an Aperio-style scan (tiled pages with the vendor's description).
r="$out/region_read"
cp "$d/pyramid.tif" "$d/deflate_tiles.tif" "$d/stack16.tif" "$d/rgb16_big_endian.tif" "$r/" 2>/dev/null || true
try vips tiffsave rgb.v "$r/subifd_pyramid.tif" --tile --pyramid --subifd --tile-width 16 --tile-height 16
try vips tiffsave grey16.v "$r/subifd_grey16.tif" --tile --pyramid --subifd --bigtiff --tile-width 16 --tile-height 16
# An OME-TIFF of two positions and an Aperio-style scan, when numpy and tifffile are at hand.
try /usr/bin/python3 - "$r" <<'PY'
import sys, numpy, tifffile
out = sys.argv[1]
a = (numpy.arange(2 * 14 * 20, dtype=numpy.uint16) * 37).reshape(2, 14, 20)
with tifffile.TiffWriter(out + "/two_positions.ome.tif", ome=True) as t:
    t.write(a, metadata={"axes": "ZYX", "Name": "one"})
    t.write(a[0, :9, :11].copy(), metadata={"axes": "YX", "Name": "two"})
rgb = (numpy.arange(64 * 48 * 3, dtype=numpy.uint32) % 251).astype(numpy.uint8).reshape(48, 64, 3)
with tifffile.TiffWriter(out + "/scan.svs") as t:
    t.write(rgb, tile=(32, 32), photometric="rgb", metadata=None, compression=None,
            description="Aperio Image Library v12.0.5\r\n64x48 (16x16) RAW|AppMag = 20|MPP = 0.25")
    t.write(rgb[::2, ::2].copy(), tile=(32, 32), photometric="rgb", metadata=None, compression=None, description="Aperio level")
PY

# ----- display settings over samples (map_planes: shape, settings, then sample bytes) ---------
p="$out/map_planes"
printf '\x05\x07\x03\x05\x02\x02\x05\x01\x01\x10\x00\x01\x00\x10\x07\x02\x01\x00\x00\x01\xff\x0f\x12\x34\x56\x78\x9a' > "$p/u16_two_channels"
printf '\x02\x03\x02\x03\x02\x01\x0d\x08\x00\x00\x00\x00\x00\x00\xf0\xbf\x01\xe8\x03\x00\x00\x00\x00\x00\x00\x00\x40\x80\xff\x7f' > "$p/float_gamma"
printf '\x01\x00\x00\x00\x00\x01\x05\x00\x00\xff\xff\xff\xff\xff\xff\xef\xff\x00\xff\xff\xff\xff\xff\xff\xef\x7f' > "$p/u16_widest_window"

# ----- stack descriptions (the first byte: page and sample counts) ----------------------------
m="$out/stack_metadata"
printf '\x1eImageJ=1.54f\nimages=30\nchannels=3\nslices=5\nframes=2\nhyperstack=true\nmode=composite\nmin=10\nmax=4000\n' > "$m/imagej"
printf '\x03<OME><Image ID="Image:0"><Pixels DimensionOrder="XYZTC" SizeC="2" SizeZ="2" SizeT="1"><Channel Color="16711935"/><Channel Color="-16711681"/><TiffData IFD="2" PlaneCount="2"/><TiffData IFD="0" FirstC="1"><UUID FileName="a.tif">x</UUID></TiffData></Pixels></Image></OME>' > "$m/ome"
printf '\x05IJIJrang\x00\x00\x00\x01luts\x00\x00\x00\x01' > "$m/imagej_binary"

# ----- layout documents -------------------------------------------------------------------------
s="$out/settings_document"
cat > "$s/full.json" <<'JSON'
{
  "window_geometry": "1000x700+60+50",
  "cols": 3,
  "rows": 2,
  "boundary_color": "#ff0000",
  "boundary_width": "2",
  "background_color": "#ffffff",
  "labels_visible": true,
  "label_color": "#000000",
  "label_corner": "Top-left",
  "scale_bar_enabled": false,
  "scale_bar_panel": "A",
  "scale_bar_length": "50",
  "scale_bar_height": "12",
  "scale_bar_label": "10 \u00b5m",
  "scale_bar_corner": "Bottom-right",
  "export_format": "TIFF"
}
JSON
printf '{"cols": "4x", "rows": null, "labels_visible": "no", "scale_bar_enabled": 1, "export_format": "jpg"}' > "$s/coerced.json"
printf '{"window_geometry": 5, "boundary_width": [1, 2], "label_corner": {"a": "b"}, "cols": 1e99}' > "$s/wrong_types.json"
printf '{}' > "$s/empty_object.json"
printf '[1, 2, 3]' > "$s/not_an_object.json"

# ----- figure files ----------------------------------------------------------------------------
f="$out/figure_document"
cat > "$f/full.velkaro" <<'JSON'
{
  "cols": 2,
  "rows": 2,
  "boundary_color": "#000000",
  "boundary_width": "2",
  "background_color": "#ffffff",
  "labels_visible": true,
  "label_color": "#000000",
  "label_corner": "Top-left",
  "scale_bar_enabled": true,
  "scale_bar_panel": "B",
  "scale_bar_length": "50",
  "scale_bar_height": "12",
  "scale_bar_label": "10 \u00b5m",
  "scale_bar_corner": "Bottom-right",
  "export_format": "PNG",
  "export_dpi": "300",
  "version": 1,
  "panels": [
    {"path": "images/cells.tif", "crop": [10, 20, 300, 300], "pixel_size_um": 0.325},
    {"path": "/data/run 7/photo.jpg", "crop": null, "pixel_size_um": null},
    null,
    {"path": "../outside/../side.png"}
  ],
  "scale_bar_pos_frac": [0.25, 0.75]
}
JSON
printf '{"version": 2, "panels": [{"path": 5}, {"crop": [1, 2, 0, -4]}, {"path": "a.png", "pixel_size_um": -1}], "scale_bar_pos_frac": [2, "x"]}' > "$f/wrong.velkaro"
printf '{"version": 1, "panels": "none", "cols": 1, "rows": 1}' > "$f/panels_not_a_list.velkaro"
printf '{"panels": [{"path": "C:\\\\figs\\\\a.png", "crop": [0, 0, 2147483647, 2147483647], "pixel_size_um": 1e308}]}' > "$f/extremes.velkaro"
printf '{"version": 1, "cols": 2, "rows": 1, "panels": [{"path": "stack.ome.tif", "crop": null, "pixel_size_um": null, "display": {"z": 3, "t": 1, "channels": [{"active": true, "lut": "green", "window": [100.0, 3800.0], "gamma": 0.8, "invert": false}, {"active": false, "lut": "#ff8000", "window": null, "gamma": 1.0, "invert": true}]}}, {"path": "b.tif", "display": {"z": 0, "channels": [{"lut": {"table": "00ff"}, "window": [5, 1], "gamma": 99}]}}]}' > "$f/display.velkaro"
printf '{"version": 1, "cols": 2, "rows": 1, "mark_color": "#00ffff", "mark_width": "1.5pt", "panels": [{"path": "a.tif", "marks": [{"kind": "arrow", "at": [1, 2, 30, 40], "color": "#ff0000", "width": "2px"}, {"kind": "ellipse", "at": [5, 5, -20, 1e9], "fill": "#123456"}, {"kind": "star"}], "colour_bar": {"side": "bottom", "channel": 2, "thickness": "6pt"}, "nearest": true}, {"path": "a.tif", "crop": [10, 10, 50, 40], "inset": {"of": "A", "letter": false}}], "display_links": [["A", "B"]]}' > "$f/marks.velkaro"
cp "$out/settings_document/full.json" "$f/layout_only.velkaro"

# ----- what exports say about their figure, and journal tables ----------------------------------
e="$out/export_metadata"
fig='{"format":"velkaro-figure","version":1,"pixels":{"width":800,"height":400,"dpi":300},"panels_drawn":1,"simulated":"tritanopia","pictures":[{"panel":"A","path":"imgs/a.tif","sha256":"00ff","bytes":12,"region":[0,0,400,400],"pixel_size_um":0.3,"display":"as in the file","placed":[0,0,400,400],"resampling":"none","scale":1.0}],"figure":{"version":1,"cols":2,"rows":1,"panels":[{"path":"imgs/a.tif","crop":null,"pixel_size_um":null,"merge_colors":"magenta-green"},null],"scale_bar_pos_frac":null}}'
printf '%s' "$fig" > "$e/provenance.json"
printf '%%PDF-1.7\n1 0 obj << /Producer (Velkaro) /VelkaroFigure (%s) >> endobj\n' "$fig" > "$e/info.pdf"
printf '<?xml version="1.0"?><svg><metadata><velkaro:figure xmlns:velkaro="urn:velkaro:figure:1">%s</velkaro:figure></metadata></svg>' "$fig" > "$e/figure.svg"
printf '{"version": 1, "journals": [{"name": "lab-1col", "journal": "Lab", "column": "1 column", "width_mm": 85, "max_height_mm": 200, "min_text_pt": 6, "photo_dpi": 300, "formats": ["tif", "PDF"], "checked": ["width_mm"]}, {"name": "Bad"}]}' > "$e/journals.json"

# ----- geometry strings, dropped-file texts, PANEL arguments ------------------------------------
i=0
for g in "900x650" "1200x800+40+60" "1200x800-0+25" "800x600+-5+10" " 640X480 " "1x1-1-1" "1200x800junk"; do
    printf '%s' "$g" > "$out/geometry/g$i"; i=$((i + 1))
done
i=0
for t in "/tmp/a.png" "{/tmp/a b.png} /tmp/c.tif" "  {/home/x/Pictures/cell 1.TIFF}  " "{unclosed /tmp/q.jpg" \
         "/tmp/no_suffix" "/tmp/.hidden" "C:/Users/me/photo.HEIC"; do
    printf '%s' "$t" > "$out/drop_paths/d$i"; i=$((i + 1))
done
i=0
for p in "-" "a.png" "a.png@40,-5,20,60" "cells@2x.png" "a@b.png@ 1, +2 ,3,4" "x.tif@-1073741824,0,1,1" \
         "a.png@0,0,0,5"; do
    printf '%s' "$p" > "$out/panel_spec/p$i"; i=$((i + 1))
done

# ----- flag values (the first byte: the flag, in the order of render_options_fuzz.cpp) ---------
i=0
for v in '\x00A=120,3800' '\x00B:2=200,2500,0.8' '\x00A=-1.5e3, 4e4 ,1' '\x01A=cubehelix' '\x01c=Magenta' \
         '\x02A=1:green,3:magenta' '\x02A=2' '\x03A=z12,t1' '\x03AB=T3' '\x04A' '\x04A:2' \
         '\x05183mm' '\x0518.3 cm' '\x057.2in' '\x05natural' '\x068pt' '\x076 pt' '\x082' '\x090.25pt' \
         '\x0a0.325um' '\x0a65 nm' '\x0a1e-3 mm' '\x0b600' '\x0b 300 ' '\x0b1e4' \
         '\x0fA=10,20,300.5,40,#ff0000,2pt' '\x0fA=1,2,3' '\x10B=10,20,30,40,3' '\x10B=1,1,0,5' \
         '\x11B=A@10,20,300,200' '\x11B=A@1,2,3' '\x12C=bottom' '\x12C' '\x13D'; do
    printf "$v" > "$out/render_options/o$i"; i=$((i + 1))
done

# ----- whole command lines, their arguments separated by NUL bytes ----------------------------
i=0
for v in '--cols\x003\x00--rows\x002\x00-o\x00f.png\x00a.tif\x00b.tif\x00-\x00c.tif' \
         '--cell-shape\x004:3\x00--gap\x002mm\x00--margin\x001mm\x00--lines\x00none\x00--span\x00A=2x2\x00-o\x00f.png\x00a.tif' \
         '--cols\x003\x00--column-header\x001=DAPI\x00--column-header\x002-3=Merge\x00--row-header\x001=Control\x00--row-headers\x00level\x00--header-size\x0040px\x00--bold-headers\x00-o\x00f.png\x00a.tif' \
         '--text\x00A:bottom-left={file} {z}\x00--text-size\x007pt\x00--text-color\x00#ffffff\x00--text-outline\x00--channel-names\x00A=DAPI,,GFP\x00-o\x00f.pdf\x00a.tif' \
         '--scale-bar\x00--scale-bar-panels\x00A,C\x00--scale-bar-color\x00#00ff00\x00--letter-style\x00(a)\x00--bold-letters\x00--font\x00Liberation Sans\x00-o\x00f.svg\x00a.tif\x00b.tif\x00c.tif' \
         '--width\x00183mm\x00--journal\x00nature-2col\x00--display\x00A=100,4000,0.8\x00--channels\x00A=1:magenta,2:green\x00--project\x00A=max:2-4\x00--link-display\x00A,B\x00--save-figure\x00x.velkaro\x00a.tif\x00b.tif' \
         '--arrow\x00A=1,2,30,40,#ff0000,2pt\x00--inset\x00B=A@5,6,70,80\x00--colour-bar\x00A=bottom\x00--nearest\x00B\x00--mark-width\x001pt\x00-o\x00f.tif\x00a.tif\x00-'; do
    printf -- "$v" > "$out/render_arguments/a$i"; i=$((i + 1))
done

# ----- JPEGs read row by row: the kinds the export reads itself, and one it leaves -------------
for j in baseline progressive grey subsample_off restart; do
    cp "$d/$j.jpg" "$out/jpeg_rows/" 2>/dev/null || true
done
try vips jpegsave rgb.v "$out/jpeg_rows/subsampled.jpg" --Q 60 --subsample-mode on
vips colourspace rgb.v cmyk.v cmyk >/dev/null 2>&1 && try vips jpegsave cmyk.v "$out/jpeg_rows/cmyk.jpg"

# ----- lists of recent figures ----------------------------------------------------------------
r="$out/recent_figures"
printf '{\n  "recent_figures": [\n    "/home/me/paper/figure 2.velkaro",\n    "/home/me/paper/figure 1.velkaro"\n  ]\n}' > "$r/two.json"
printf '{"recent_figures": ["/a.velkaro", "relative.velkaro", "/a.velkaro", 5, null, "", "/b/\\u00b5m.velkaro", "/c\\u0000d"]}' > "$r/mixed.json"
printf '{"recent_figures": ["/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10", "/11", "/12"]}' > "$r/too_many.json"
printf '{"recent_figures": "/not/a/list"}' > "$r/not_a_list.json"
printf '["/top/level/array.velkaro"]' > "$r/array.json"

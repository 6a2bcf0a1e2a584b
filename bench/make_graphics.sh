#!/bin/sh
# Writes four flat graphics of 12 MP (4032 x 3024 PNGs) into DIR, as figures often hold them
# beside photographs: bar and line charts, a schematic of boxes and arrows, and a heat map of
# flat tiles, drawn with few colours on white, with anti-aliased lines and text.
#   bench/make_graphics.sh DIR
# Needs python3 with PIL (python3-pil) and the DejaVu fonts (fonts-dejavu-core).
set -eu
mkdir -p "$1"
/usr/bin/python3 - "$1" <<'PY'
import math
import random
import sys

from PIL import Image, ImageDraw, ImageFont

out = sys.argv[1]
W, H = 4032, 3024
COLOURS = [(31, 119, 180), (255, 127, 14), (44, 160, 44), (214, 39, 40), (148, 103, 189)]
font = ImageFont.truetype("DejaVuSans.ttf", 56)
small = ImageFont.truetype("DejaVuSans.ttf", 40)


def axes(d, title):
    d.line([(300, 2700), (3800, 2700)], fill=(0, 0, 0), width=6)
    d.line([(300, 2700), (300, 300)], fill=(0, 0, 0), width=6)
    for k in range(11):
        y = 2700 - k * 240
        d.line([(280, y), (300, y)], fill=(0, 0, 0), width=4)
        d.text((150, y - 24), str(k * 10), font=small, fill=(0, 0, 0))
        d.line([(300, y), (3800, y)], fill=(220, 220, 220), width=2)
    d.text((1600, 120), title, font=font, fill=(0, 0, 0))


def bars(rng):
    im = Image.new("RGB", (W, H), (255, 255, 255))
    d = ImageDraw.Draw(im)
    axes(d, "Bar chart")
    for g in range(8):
        for k in range(4):
            v = rng.uniform(0.2, 0.95)
            x = 400 + g * 420 + k * 90
            d.rectangle([x, 2700 - v * 2400, x + 80, 2700], fill=COLOURS[k], outline=(0, 0, 0))
        d.text((400 + g * 420, 2760), f"group {g + 1}", font=small, fill=(0, 0, 0))
    return im


def lines(rng):
    im = Image.new("RGB", (W, H), (255, 255, 255))
    d = ImageDraw.Draw(im)
    axes(d, "Line chart")
    for k in range(5):
        pts, v = [], rng.uniform(0.3, 0.7)
        for i in range(300):
            v = min(0.95, max(0.05, v + rng.gauss(0, 0.02)))
            pts.append((300 + i * 11.7, 2700 - v * 2400))
        d.line(pts, fill=COLOURS[k], width=8, joint="curve")
        for p in pts[::25]:
            d.ellipse([p[0] - 14, p[1] - 14, p[0] + 14, p[1] + 14], fill=COLOURS[k])
    return im


def schematic(rng):
    im = Image.new("RGB", (W, H), (255, 255, 255))
    d = ImageDraw.Draw(im)
    for r in range(4):
        for c in range(5):
            x, y = 250 + c * 760, 250 + r * 700
            d.rounded_rectangle([x, y, x + 520, y + 380], radius=40, fill=COLOURS[(r + c) % 5],
                                outline=(0, 0, 0), width=6)
            d.text((x + 60, y + 150), f"step {r * 5 + c + 1}", font=font, fill=(255, 255, 255))
            if c < 4:
                d.line([(x + 520, y + 190), (x + 760, y + 190)], fill=(0, 0, 0), width=8)
                d.polygon([(x + 760, y + 190), (x + 720, y + 165), (x + 720, y + 215)], fill=(0, 0, 0))
    return im


def heat_map(rng):
    im = Image.new("RGB", (W, H), (255, 255, 255))
    d = ImageDraw.Draw(im)
    for r in range(24):
        for c in range(32):
            v = 0.5 + 0.5 * math.sin(r / 4.0) * math.cos(c / 5.0) + rng.uniform(-0.05, 0.05)
            v = min(1.0, max(0.0, v))
            colour = (int(255 * v), int(80 + 100 * (1 - abs(v - 0.5) * 2)), int(255 * (1 - v)))
            d.rectangle([100 + c * 120, 100 + r * 115, 100 + c * 120 + 110, 100 + r * 115 + 105],
                        fill=colour)
    return im


rng = random.Random(36)
for i, make in enumerate((bars, lines, schematic, heat_map), 1):
    make(rng).save(f"{out}/graphic{i}.png")
PY

#!/usr/bin/python3
"""Export speed, memory and file size of velkaro-render against its goals, in one run: beside
the Python imaging stack composing the same figure (../shared/bench/pillow_compose.py) and
beside the floor, the codecs alone, the programs alternating run by run.

    /usr/bin/python3 bench/print_compare.py [--render PATH] [--floor-tool PATH] [--pillow PATH]
                                            [--runs N] [--cores N] [--cases a,b,...]
                                            [--inputs DIR]

--cores N runs every program on the first N processors (taskset); the goals are for 2.

The floor of a case is what its codecs alone take, halved for two cores: every panel's picture
decoded by djpeg (each distinct file timed once and counted for every panel that shows it;
JPEG inputs only, PNG and TIFF inputs are not counted) plus the output encoded
alone: `cjpeg -sample 1x1 -quality 95` on the figure's pixels for JPEG, the PNG writer's
deflate alone on the figure's filtered rows for PNG (bench/deflate_floor_bench). For print
sizes the floor decodes the inputs only (no resampling, no LZW).

Cases (inputs are made in DIR when missing, by the make_*.sh scripts beside this one):
  png, noisy, micro, graphics   2 x 2 photographs, very noisy photographs, micrographs and
                                flat graphics at natural size to PNG: time against the
                                Python stack and file size against its file
  jpg                           2 x 2 photographs to JPEG q95: time against the floor
  tif                           2 x 2 photographs to TIFF LZW: time against the Python stack
  print                         2 x 2 photographs at 183 mm, 300 DPI to TIFF: against the floor
  micro16                       3 x 2 16-bit micrographs of 12 MP to PNG: peak memory
  big                           12 x 12 photographs of 2 MP to JPEG: against the floor (the
                                encoder's part measured on one grid row, times the rows)
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "/usr/bin/python3"

# Goals on 2 cores: (ratio to the Python stack, ratio to the floor, file size against the
# Python stack's, peak resident memory in MiB); None where a case has no such goal.
GOALS = {
    "png": (0.10, None, 1.00, 160),
    "noisy": (0.10, None, 1.00, 160),
    "micro": (0.10, None, 1.00, None),
    "graphics": (0.10, None, 1.00, 160),
    "jpg": (0.30, 1.10, None, 160),
    "tif": (0.30, None, None, 160),
    "print": (0.15, 1.15, None, 120),
    "micro16": (None, None, None, 160),
    "big": (None, 1.15, None, 300),
}


PNG_KINDS = ("png", "noisy", "micro", "graphics")


def run(cmd, cores):
    """Wall seconds and standard output of one run of cmd."""
    if cores:
        cmd = ["taskset", "-c", f"0-{cores - 1}", *cmd]
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(cmd)}\n{err.decode(errors='replace')}")
    return wall, out.decode(errors="replace")


def run_measured(cmd, cores):
    """Wall seconds and peak resident memory (MiB) of one run, from the kernel's accounting."""
    if cores:
        cmd = ["taskset", "-c", f"0-{cores - 1}", *cmd]
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(cmd)}\n{err}")
    return wall, usage.ru_maxrss / 1024.0


def find_pillow_compose():
    """shared/bench/pillow_compose.py in the nearest folder above this checkout that has it."""
    folder = os.path.dirname(HERE)
    while True:
        candidate = os.path.join(folder, "shared", "bench", "pillow_compose.py")
        if os.path.exists(candidate) or os.path.dirname(folder) == folder:
            return candidate
        folder = os.path.dirname(folder)


def ensure(folder, names, script, *args):
    paths = [os.path.join(folder, n) for n in names]
    if not all(os.path.exists(p) for p in paths):
        os.makedirs(folder, exist_ok=True)
        subprocess.run([os.path.join(HERE, script), folder, *args], check=True)
    return paths


def load():
    """The one-minute load average: the machine is shared, and the ratios depend on it."""
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def write_ppm(png, ppm):
    """The pixels of a PNG as a binary PPM, for cjpeg. In a process of its own: the peak memory
    of a child counts its parent's pages until it starts its program."""
    subprocess.run([PY, "-c", "import sys; from PIL import Image; Image.MAX_IMAGE_PIXELS = None; "
                    "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])", png, ppm], check=True)


def verdict(value, goal):
    return f"{value:.3f} (goal <= {goal}: {'met' if value <= goal else 'NOT met'})"


def main():
    ap = argparse.ArgumentParser()
    build = os.path.join(HERE, "..", "build", "release")
    ap.add_argument("--render", default=os.path.join(build, "velkaro", "cli", "velkaro-render"))
    ap.add_argument("--floor-tool", default=os.path.join(build, "bench", "deflate_floor_bench"))
    ap.add_argument("--pillow", default=find_pillow_compose())
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cores", type=int, default=2)
    ap.add_argument("--cases", default="png,noisy,micro,graphics,jpg,tif,print,micro16,big")
    ap.add_argument("--inputs", default=os.path.join(tempfile.gettempdir(), "velkaro_bench_inputs"))
    args = ap.parse_args()
    inputs = args.inputs
    photos = ensure(inputs, [f"photo{i}.jpg" for i in range(1, 5)], "make_photos.sh", "4")
    kinds = {
        "png": photos, "jpg": photos, "tif": photos, "print": photos,
        "noisy": ensure(inputs, [f"noisy{i}.jpg" for i in range(1, 5)], "make_photos.sh", "4", "4032", "3024", "noisy"),
        "micro": ensure(inputs, [f"micro{i}.png" for i in range(1, 5)], "make_micrographs.sh"),
        "graphics": ensure(inputs, [f"graphic{i}.png" for i in range(1, 5)], "make_graphics.sh"),
    }
    out = tempfile.mkdtemp()
    cores = args.cores

    def ours(name, pictures, cols=2, rows=2, extra=()):
        return [args.render, "--cols", str(cols), "--rows", str(rows), *extra, "-o",
                os.path.join(out, name), *pictures]

    def theirs(name, pictures, extra=()):
        return [PY, args.pillow, "2", "2", os.path.join(out, name), *pictures, *extra]

    def decoders(pictures):
        """djpeg of each distinct JPEG once, with the number of panels that show it."""
        counts = {}
        for p in pictures:
            if p.endswith(".jpg"):
                counts[p] = counts.get(p, 0) + 1
        return [(["djpeg", "-outfile", os.devnull, p], n) for p, n in counts.items()]

    print(f"load average at start: {load()}; {args.runs} runs each, alternating; "
          f"{cores} cores (taskset)")
    for key in args.cases.split(","):
        goal_python, goal_floor, goal_size, goal_rss = GOALS[key]
        load_at_start = load()
        pictures = kinds.get(key)
        python = None
        floor_extra = 0.0  # seconds of one core that the floor adds beyond its commands
        floor_cmds = []
        if key in PNG_KINDS:
            title = f"2x2 {key} natural -> PNG"
            a = ours(f"v_{key}.png", pictures)
            python = theirs(f"p_{key}.png", pictures)
            files = (f"v_{key}.png", f"p_{key}.png")
            floor_cmds = decoders(pictures)
        elif key == "jpg":
            title = "2x2 12 MP natural -> JPEG q95"
            a = ours("v.jpg", pictures)
            python = theirs("p.jpg", pictures)
            files = None
            run(ours("v_for_floor.png", pictures), cores)
            write_ppm(os.path.join(out, "v_for_floor.png"), os.path.join(out, "fig.ppm"))
            floor_cmds = decoders(pictures) + [
                (["cjpeg", "-sample", "1x1", "-quality", "95", "-outfile", os.devnull,
                  os.path.join(out, "fig.ppm")], 1)]
        elif key == "tif":
            title = "2x2 12 MP natural -> TIFF LZW"
            a = ours("v.tif", pictures)
            python = theirs("p.tif", pictures)
            files = None
        elif key == "print":
            title = "2x2 12 MP at 183 mm, 300 DPI -> TIFF"
            a = ours("vp.tif", pictures, extra=("--width", "183mm", "--dpi", "300"))
            python = theirs("pp.tif", pictures, ("--cell", "1080"))
            files = None
            floor_cmds = decoders(pictures)
        elif key == "micro16":
            title = "3x2 16-bit micrographs of 12 MP -> PNG"
            folder = os.path.join(inputs, "microscope12")
            names = ["camera12.tif", "two_channel.ome.tif", "hyperstack.tif"]
            stack = ensure(folder, names, "make_microscope_data.sh", "4000", "3000")
            a = ours("v16.png", stack + stack, cols=3, rows=2)
            files = None
        elif key == "big":
            title = "12x12 2 MP natural -> JPEG q95"
            small = ensure(os.path.join(inputs, "photos2mp"), [f"photo{i}.jpg" for i in range(1, 5)],
                           "make_photos.sh", "4", "1632", "1224")
            panels = [small[i % 4] for i in range(144)]
            a = ours("big.jpg", panels, cols=12, rows=12)
            files = None
            # The encoder's part of the floor: one grid row of the figure, times the 12 rows.
            run(ours("row.png", panels[:12], cols=12, rows=1), cores)
            write_ppm(os.path.join(out, "row.png"), os.path.join(out, "row.ppm"))
            wall, _ = run(["cjpeg", "-sample", "1x1", "-quality", "95", "-outfile", os.devnull,
                           os.path.join(out, "row.ppm")], 1)
            floor_extra = 12 * wall
            floor_cmds = decoders(panels)
        else:
            sys.exit(f"unknown case {key}")

        run_measured(a, cores)  # warm the file cache
        if python:
            run_measured(python, cores)
        walls_a, walls_b, ratios, rss, floors = [], [], [], [], []
        for _ in range(args.runs):
            wa, ra = run_measured(a, cores)
            walls_a.append(wa)
            rss.append(ra)
            if python:
                wb, _ = run_measured(python, cores)
                walls_b.append(wb)
                ratios.append(wa / wb)
            png_out = key in PNG_KINDS or key == "micro16"
            if floor_cmds or png_out:
                one_core = floor_extra + sum(n * run(c, 1)[0] for c, n in floor_cmds)
                if png_out:
                    text = run([args.floor_tool, os.path.join(out, os.path.basename(a[a.index("-o") + 1])),
                                "1"], 1)[1]
                    one_core += float(text.split()[1])
                floors.append(one_core / 2)
        wall = statistics.median(walls_a)
        peak = statistics.median(rss)
        parts = [f"velkaro {wall:.3f} s"]
        if python:
            parts.append(f"python {statistics.median(walls_b):.2f} s")
            ratio = statistics.median(ratios)
            parts.append("ratio to python " + (verdict(ratio, goal_python) if goal_python else f"{ratio:.3f}")
                         + f" [min {min(ratios):.3f}, max {max(ratios):.3f}]")
        if floors:
            floor = statistics.median(floors)
            to_floor = wall / floor
            parts.append(f"floor {floor:.3f} s, ratio to floor "
                         + (verdict(to_floor, goal_floor) if goal_floor else f"{to_floor:.3f}"))
        if files:
            size = os.path.getsize(os.path.join(out, files[0])) / os.path.getsize(os.path.join(out, files[1]))
            parts.append("file size to python's " + (verdict(size, goal_size) if goal_size else f"{size:.3f}"))
        parts.append(f"peak RSS {peak:.0f} MiB" + (f" (goal <= {goal_rss}: {'met' if peak <= goal_rss else 'NOT met'})"
                                                  if goal_rss else ""))
        print(f"{title}: {'; '.join(parts)}; load {load_at_start} -> {load()}", flush=True)
        for name in os.listdir(out):
            if name.endswith((".png", ".jpg", ".tif")):
                os.remove(os.path.join(out, name))
    print(f"load average at end: {load()}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Export speed and memory of velkaro-render against the Python imaging stack composing the
same figure (../shared/bench/pillow_compose.py), in one run, the two programs alternating.

    /usr/bin/python3 bench/print_compare.py [--render PATH] [--pillow PATH] [--runs N]
                                            [--cases a,b,...] [--inputs DIR]

Prints, per case, the median wall time of each program, their ratio (median of the pairwise
ratios), the median peak resident memory of velkaro-render and the ratio of the file sizes.
Inputs: four camera-like 12 MP JPEGs (bench/make_photos.sh) and four microscopy-like
pictures of 0.3 to 1 MP (bench/make_micrographs.sh), made in DIR when missing.

Cases: jpg, tif, png (2 x 2 of the photographs at natural size), micro (2 x 2 of the
micrographs to PNG, file size), print (2 x 2 at 183 mm and 300 DPI to TIFF, against the Python
stack resizing to the same cell with its Lanczos filter), big (12 x 12 at natural size to JPEG,
velkaro-render alone, peak memory; one run).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd):
    """Wall seconds and peak resident memory (MiB) of one run of cmd."""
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


def ensure_inputs(folder):
    photos = [os.path.join(folder, f"photo{i}.jpg") for i in range(1, 5)]
    micros = [os.path.join(folder, f"micro{i}.png") for i in range(1, 5)]
    if not all(os.path.exists(p) for p in photos):
        subprocess.run([os.path.join(HERE, "make_photos.sh"), folder, "4"], check=True)
    if not all(os.path.exists(p) for p in micros):
        subprocess.run([os.path.join(HERE, "make_micrographs.sh"), folder], check=True)
    return photos, micros


def load():
    """The one-minute load average: the machine is shared, and the ratios depend on it."""
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--render", default=os.path.join(HERE, "..", "build", "release", "velkaro",
                                                     "cli", "velkaro-render"))
    ap.add_argument("--pillow", default=find_pillow_compose())
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cases", default="jpg,tif,png,micro,print,big")
    ap.add_argument("--inputs", default=os.path.join(tempfile.gettempdir(), "velkaro_bench_inputs"))
    args = ap.parse_args()
    os.makedirs(args.inputs, exist_ok=True)
    photos, micros = ensure_inputs(args.inputs)
    out = tempfile.mkdtemp()
    py = "/usr/bin/python3"

    def ours(name, pictures, extra=()):
        return [args.render, "--cols", "2", "--rows", "2", *extra, "-o", os.path.join(out, name),
                *pictures]

    def theirs(name, pictures, extra=()):
        return [py, args.pillow, "2", "2", os.path.join(out, name), *pictures, *extra]

    # The goals of each case: ratio to the Python stack, file size ratio, peak memory (MiB).
    goals = {
        "jpg": (0.30, None, 160), "tif": (0.30, None, 160), "png": (0.25, 1.03, 160),
        "micro": (None, 1.03, None), "print": (0.15, None, 120),
    }
    cases = {
        "jpg": ("2x2 12 MP natural -> JPEG q95", ours("v.jpg", photos), theirs("p.jpg", photos),
                "v.jpg", "p.jpg"),
        "tif": ("2x2 12 MP natural -> TIFF LZW", ours("v.tif", photos), theirs("p.tif", photos),
                "v.tif", "p.tif"),
        "png": ("2x2 12 MP natural -> PNG", ours("v.png", photos), theirs("p.png", photos),
                "v.png", "p.png"),
        "micro": ("2x2 micrographs -> PNG", ours("vm.png", micros), theirs("pm.png", micros),
                  "vm.png", "pm.png"),
        "print": ("2x2 12 MP at 183 mm, 300 DPI -> TIFF",
                  ours("vp.tif", photos, ("--width", "183mm", "--dpi", "300")),
                  theirs("pp.tif", photos, ("--cell", "1080")), "vp.tif", "pp.tif"),
    }
    with open("/proc/loadavg") as f:
        print(f"load average at start: {f.read().split()[0]}; {args.runs} runs each, alternating")
    for key in args.cases.split(","):
        if key == "big":
            panels = [photos[i % 4] for i in range(144)]
            cmd = [args.render, "--cols", "12", "--rows", "12", "-o", os.path.join(out, "big.jpg"),
                   *panels]
            wall, rss = run(cmd)
            print(f"12x12 12 MP natural -> JPEG: {wall:.1f} s, peak RSS {rss:.0f} MiB (one run; "
                  f"goal <= 300 MiB: {'met' if rss <= 300 else 'NOT met'}), load {load()}")
            os.remove(os.path.join(out, "big.jpg"))
            continue
        title, a, b, fa, fb = cases[key]
        load_at_start = load()
        run(a), run(b)  # warm the file cache
        walls_a, walls_b, ratios, rss = [], [], [], []
        for _ in range(args.runs):
            wa, ra = run(a)
            wb, _ = run(b)
            walls_a.append(wa)
            walls_b.append(wb)
            ratios.append(wa / wb)
            rss.append(ra)
        size = os.path.getsize(os.path.join(out, fa)) / os.path.getsize(os.path.join(out, fb))
        ratio, peak = statistics.median(ratios), statistics.median(rss)
        goal_ratio, goal_size, goal_rss = goals[key]
        verdicts = []
        if goal_ratio is not None:
            verdicts.append(f"ratio <= {goal_ratio}: {'met' if ratio <= goal_ratio else 'NOT met'}")
        if goal_size is not None:
            verdicts.append(f"size <= {goal_size}x: {'met' if size <= goal_size else 'NOT met'}")
        if goal_rss is not None:
            verdicts.append(f"<= {goal_rss} MiB: {'met' if peak <= goal_rss else 'NOT met'}")
        print(f"{title}: velkaro {statistics.median(walls_a):.2f} s, python "
              f"{statistics.median(walls_b):.2f} s, ratio {ratio:.3f} "
              f"(min {min(ratios):.3f}, max {max(ratios):.3f}), peak RSS "
              f"{peak:.0f} MiB, file size {size:.3f}x; goals: {', '.join(verdicts)}; "
              f"load {load_at_start} -> {load()}")
    with open("/proc/loadavg") as f:
        print(f"load average at end: {f.read().split()[0]}")


if __name__ == "__main__":
    main()

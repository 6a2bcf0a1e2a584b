#!/bin/sh
# Times velkaro-render as a whole process on a 2 x 2 figure of four 12 MP photographs, for
# PNG, JPEG and TIFF: median wall time and median peak resident memory of RUNS runs each.
#   bench/export_render.sh [BUILD_DIR] [RUNS]     (default build/release, 5 runs)
# Needs /usr/bin/time (Debian package "time") and a built export_bench and velkaro-render.
set -eu
build=${1:-build/release}
runs=${2:-5}
render="$build/velkaro/cli/velkaro-render"
inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
"$build/bench/export_bench" --make-inputs "$inputs"
echo "transparent_hugepage: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
for ext in png jpg tif; do
  : > "$inputs/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f "%e %M" -a -o "$inputs/times" \
      "$render" -o "$inputs/figure.$ext" "$inputs"/photo1.jpg "$inputs"/photo2.jpg \
      "$inputs"/photo3.jpg "$inputs"/photo4.jpg > /dev/null
    i=$((i + 1))
  done
  wall=$(cut -d' ' -f1 "$inputs/times" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  peak=$(cut -d' ' -f2 "$inputs/times" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  size=$(stat -c %s "$inputs/figure.$ext")
  echo "$ext: median wall ${wall} s, median peak RSS $((peak / 1024)) MiB, file $((size / 1000000)) MB ($runs runs)"
done

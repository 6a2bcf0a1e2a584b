#!/bin/sh
# Times the streamed export of velkaro-render as a whole process on square grids of 12 MP
# photographs (4032 x 3024, the four pictures of export_bench repeated), for each format:
# median wall time, median peak resident memory and file size of RUNS runs each.
#   bench/streamed_export.sh [BUILD_DIR] [RUNS] [GRIDS] [FORMATS]
# BUILD_DIR defaults to build/release, RUNS to 5, GRIDS to "1 2 4 12" (n for an n x n grid),
# FORMATS to "png jpg tif" (any of png jpg tif pdf svg).
# A 12 x 12 grid is a 48384 x 48384 figure (7 GB of pixels, written in bands): each run takes
# about a minute on two cores, so run it with RUNS=1 on a shared machine.
# Needs /usr/bin/time (Debian package "time") and a built export_bench and velkaro-render.
set -eu
build=${1:-build/release}
runs=${2:-5}
grids=${3:-"1 2 4 12"}
formats=${4:-"png jpg tif"}
render="$build/velkaro/cli/velkaro-render"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/export_bench" --make-inputs "$work"
echo "transparent_hugepage: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for n in $grids; do
  panels=""
  i=0
  while [ "$i" -lt $((n * n)) ]; do
    panels="$panels $work/photo$((i % 4 + 1)).jpg"
    i=$((i + 1))
  done
  for ext in $formats; do
    : > "$work/times"
    r=0
    while [ "$r" -lt "$runs" ]; do
      # shellcheck disable=SC2086
      /usr/bin/time -f "%e %M" -a -o "$work/times" \
        "$render" --cols "$n" --rows "$n" -o "$work/figure.$ext" $panels > /dev/null
      r=$((r + 1))
    done
    wall=$(cut -d' ' -f1 "$work/times" | median)
    peak=$(cut -d' ' -f2 "$work/times" | median)
    size=$(stat -c %s "$work/figure.$ext")
    echo "${n}x${n} $ext: median wall ${wall} s, median peak RSS $((peak / 1024)) MiB, file $((size / 1000000)) MB ($runs runs)"
    rm -f "$work/figure.$ext"
  done
done

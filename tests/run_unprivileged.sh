#!/bin/sh
# Runs the permission cases as an unprivileged user: as root (as CI runs) they are skipped,
# because root reads and writes through any permission bits.
# Usage: run_unprivileged.sh TEST_BINARY GTEST_FILTER
# Exit 77 (skipped) when there is no way to drop privileges here.
set -u
bin=$1
filter=$2
[ "$(id -u)" = 0 ] || exit 77
command -v runuser >/dev/null 2>&1 || exit 77
id nobody >/dev/null 2>&1 || exit 77
tmp=$(mktemp -d) || exit 77
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp" && cp "$bin" "$tmp/" && chmod 755 "$tmp/$(basename "$bin")" || exit 77
mkdir "$tmp/scratch" && chmod 1777 "$tmp/scratch" || exit 77
# A folder nobody can reach is a set-up problem, not a test failure.
runuser -u nobody -- test -x "$tmp/$(basename "$bin")" || exit 77
out=$(runuser -u nobody -- env HOME="$tmp/scratch" TMPDIR="$tmp/scratch" QT_QPA_PLATFORM=offscreen \
      "$tmp/$(basename "$bin")" --gtest_filter="$filter" 2>&1)
status=$?
printf '%s\n' "$out"
[ $status -eq 0 ] || exit $status
# Every selected test must have run, none skipped.
printf '%s\n' "$out" | grep -q '\[  SKIPPED \]' && exit 1
printf '%s\n' "$out" | grep -q '\[  PASSED  \]' || exit 1
exit 0

#!/usr/bin/env bash
# One short run of a fuzz target from its seeds, as ctest runs it: what the run
# finds goes into a fresh WORK folder (so that every run starts from the seeds
# alone and takes the same time), a crash into ARTIFACTS. Exits as the fuzzer
# does: non-zero on a crash, a hang (an input over 20 s) or a leak.
#   fuzz/smoke.sh TARGET SECONDS SEEDS WORK ARTIFACTS
set -u
target=$1 seconds=$2 seeds=$3 work=$4 artifacts=$5
rm -rf "$work"
mkdir -p "$work" "$artifacts"
"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 \
  -artifact_prefix="$artifacts/$(basename "$target")-" "$work" "$seeds"

#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60).
# Usage: scripts/fuzz.sh [SECONDS] [TARGET ...]
#   With KEEP_CORPUS=1 new inputs are kept in fuzz/corpus/TARGET; otherwise they go to a scratch
#   folder. A finding stops the run with a non-zero status and leaves its input in out/fuzz/;
#   keep it in fuzz/regressions/TARGET/ once it is fixed, so the test suite replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
shift || true
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIVARTEC_FUZZ=ON -DNIVARTEC_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target fuzzers
targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in "$build"/fuzz/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
mkdir -p "$root/out/fuzz"
for t in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/$t"
  mkdir -p "$seeds"
  if [ "${KEEP_CORPUS:-0}" = 1 ]; then
    work="$seeds"
  else
    work=$(mktemp -d)
  fi
  dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  echo "fuzz $t: ${secs}s"
  regressions="$root/fuzz/regressions/$t"
  mkdir -p "$regressions"
  # FUZZ_RUNS=N: a fixed number of inputs from a fixed seed instead of SECONDS, so that a run
  # is the same on every machine (CI); otherwise each run explores anew for SECONDS.
  budget=(-max_total_time="$secs")
  [ -n "${FUZZ_RUNS:-}" ] && budget=(-runs="$FUZZ_RUNS" -seed=1)
  (cd "$root/out/fuzz" && "$build/fuzz/$t" "$work" "$seeds" "$regressions" "${dict[@]}" "${budget[@]}" \
     -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 2>&1 | tail -n 12)
done

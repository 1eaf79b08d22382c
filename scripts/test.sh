#!/usr/bin/env bash
# Builds the whole project with its tests (Release, in build/release like scripts/examples.sh, so
# programs built there are not built again) and runs the test suite with CTest.
# Usage: scripts/test.sh [--sanitize]   (--sanitize: AddressSanitizer + UndefinedBehaviorSanitizer)
# NIVARTEC_WERROR=ON in the environment (as CI sets it) makes every compiler warning an error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --browser
if [ "${1:-}" = "--sanitize" ]; then
  build="$root/build/asan"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIVARTEC_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  # The build folder and options of scripts/examples.sh: the programs built there are reused.
  build="$root/build/release"
  flags=(-DCMAKE_BUILD_TYPE=Release -DNIVARTEC_BENCH=ON)
fi
cmake -S "$root" -B "$build" -G Ninja -DNIVARTEC_TESTS=ON -DNIVARTEC_WERROR="${NIVARTEC_WERROR:-OFF}" \
  "${flags[@]}" >/dev/null
cmake --build "$build" -j2
ctest --test-dir "$build" -j2 --output-on-failure

#!/usr/bin/env bash
# Runs one example analysis in a scratch copy with the built programs and tools, as
# scripts/examples.sh does: the example's run.sh compares its results with the expected files
# kept in the example's folder (expected*), so a changed output fails here.
# Usage: example_goldens.sh BIN EXAMPLE_DIR
set -euo pipefail
bin=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src"/. "$work"/
cd "$work"
if ! PATH="$bin:$PATH" bash ./run.sh >run.log 2>&1; then
  cat run.log
  echo "example $(basename "$src"): its results differ from the expected files or the run failed"
  exit 1
fi

#!/usr/bin/env bash
# Each program run through the driver in a scratch folder: the driver translates the keyword
# text, writes the title file, passes the program's exit status through, and lists the outputs.
# A second run without --force is refused by the program (status 1, outputs untouched); with
# --force the outputs are removed first and the run succeeds again.
# Usage: driver_programs.sh BIN_DIR EXAMPLES_DIR
set -euo pipefail
bin=$1
examples=$2
export PATH="$bin:$PATH"
export SOURCE_DATE_EPOCH=1781870400
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {  # check NAME PROGRAM DIR OUTPUT
  local name=$1 program=$2 dir=$3 output=$4 status
  (cd "$dir" && nivartec "$program" "$name" > first.log 2>&1) || { echo "FAIL: first $program run"; cat "$dir/first.log"; exit 1; }
  grep -q "  $output  [0-9]* bytes" "$dir/first.log" || { echo "FAIL: $output not listed"; cat "$dir/first.log"; exit 1; }
  local sum; sum=$(sha256sum "$dir/$output")
  status=0
  (cd "$dir" && nivartec "$program" "$name" > second.log 2>&1) || status=$?
  [ "$status" -eq 1 ] || { echo "FAIL: second $program run gave status $status"; cat "$dir/second.log"; exit 1; }
  grep -q "$output exists from an earlier run" "$dir/second.log" || { echo "FAIL: existing output not reported"; exit 1; }
  [ "$(sha256sum "$dir/$output")" = "$sum" ] || { echo "FAIL: $output changed"; exit 1; }
  (cd "$dir" && nivartec "$program" "$name" --force > third.log 2>&1) || { echo "FAIL: forced $program run"; cat "$dir/third.log"; exit 1; }
  grep -q "removed $output of an earlier run" "$dir/third.log" || { echo "FAIL: --force did not remove $output"; exit 1; }
  echo "ok: $program through the driver"
}

mkdir "$work/k" && cp "$examples/korval-continuous/LEAK1.kvu.txt" "$work/k/"
check LEAK1 korval "$work/k" LEAK1.KVO

mkdir "$work/l" && cp "$examples/lobard-moving-cloud/"{cloud.txt,LEAK.txt} "$work/l/"
(cd "$work/l" && rtmgen cloud.txt LEAK.RTM >/dev/null && mv LEAK.txt LEAK.lbu.txt)
check LEAK lobard "$work/l" leak-parms-300s.dat

mkdir "$work/v" && cp "$examples/vistor-fpr/"{plume.txt,keywords.txt} "$work/v/"
(cd "$work/v" && plumegen plume.txt >/dev/null && mv keywords.txt JET.vsu.txt)
check JET vistor "$work/v" JET.VSV

mkdir "$work/d" && cp "$examples/dicmak-release/RELEASE.DCT" "$work/d/"
check RELEASE dicmak "$work/d" RELEASE.DIC

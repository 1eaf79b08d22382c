#!/usr/bin/env bash
# A rerun in a folder where every output file of the program already exists: nothing is
# modified (checksums before and after), and the run ends with an error status and the
# message of the file that cannot be opened.
# Usage: existing_outputs.sh BIN_DIR EXAMPLES_DIR PROGRAM
set -euo pipefail
bin=$1
examples=$2
program=$3
export PATH="$bin:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

case "$program" in
  lobard)
    cp "$examples/lobard-moving-cloud/"{cloud.txt,LEAK.txt} .
    rtmgen cloud.txt LEAK.RTM >/dev/null
    nivkey LEAK.txt LEAK.LBU
    name=LEAK
    outputs=(LEAK.LBR LEAK.LBE leak-ca-300s.dat leak-beff-300s.dat leak-parms-300s.dat leak-points-300s.dat)
    expect="error file cannot be opened"
    ;;
  vistor|vistorhf)
    ex=vistor-fpr
    [ "$program" = vistorhf ] && ex=vistor-hpr
    cp "$examples/$ex/"{plume.txt,keywords.txt} .
    plumegen plume.txt >/dev/null
    name=$(ls | grep -E '\.(FPR|HPR|BR1)$' | head -1)
    name=${name%.*}
    nivkey keywords.txt "$name.VSU"
    outputs=("$name.VSR" "$name.VSE" "$name.VSH" "$name.VSV")
    expect="error file cannot be opened"
    ;;
  dicmak)
    cp "$examples/dicmak-release/RELEASE.DCT" .
    name=RELEASE
    printf 'RELEASE\nDCX\nRELEASE.DIC\n' > 'NIVART$$.TIT'
    outputs=(DICT.DCE RELEASE.DIC)
    expect="Cannot open message output file"
    ;;
  korval)
    cp "$examples/korval-continuous/LEAK1.kvu.txt" .
    name=LEAK1
    nivkey LEAK1.kvu.txt LEAK1.KVU
    outputs=("$name.KVR" "$name.KVE" "$name.KVO" "$name.RTL" "$name.mmo" "$name.lnk")
    expect="error file cannot be opened"
    ;;
  *) echo "unknown program $program"; exit 2 ;;
esac
[ "$program" = dicmak ] || printf '%s\n' "$name" > 'NIVART$$.TIT'
for f in "${outputs[@]}"; do printf 'result of an earlier run: %s\n' "$f" > "$f"; done
before=$(sha256sum "${outputs[@]}")

status=0
"$program" > console.txt 2>&1 < /dev/null || status=$?

after=$(sha256sum "${outputs[@]}")
if [ "$before" != "$after" ]; then
  echo "FAIL: $program modified an output of an earlier run"; diff <(echo "$before") <(echo "$after"); exit 1
fi
if [ "$status" -eq 0 ]; then
  echo "FAIL: $program ended with status 0 although it could not write its outputs"; cat console.txt; exit 1
fi
if ! grep -q "$expect" console.txt; then
  echo "FAIL: $program did not say: $expect"; cat console.txt; exit 1
fi
echo "ok: $program left ${#outputs[@]} existing outputs untouched and stopped with status $status"

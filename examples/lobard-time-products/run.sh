#!/usr/bin/env bash
# A cloud passing a row of receptors: contours in the three kinds of plane, dosages, the peak
# envelope, time histories at one position and at points, maxima over all times. GRAPH2 and
# ERRORFUN blocks are read and write nothing. Compared line by line with the expected files.
set -euo pipefail
printf 'PASS\n' > 'NIVART$$.TIT'
rtmgen cloud.txt PASS.RTM
nivkey PASS.txt PASS.LBU
lobard
test ! -e PASS.LBE
test ! -e pass-graph2.dat
for f in expected/*; do
  diff "$f" "$(basename "$f")"
done
echo "lobard: $(ls expected | wc -l) files as expected; dosages:"
tail -4 pass-dosage.dat

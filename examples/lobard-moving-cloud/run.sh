#!/usr/bin/env bash
# A drifting dense cloud (model-data file written by rtmgen): the axis concentration and the
# effective width along the wind, all cross-section parameters, and concentrations at points,
# five minutes after the release. Compared line by line with the expected files.
set -euo pipefail
printf 'LEAK\n' > 'NIVART$$.TIT'
rtmgen cloud.txt LEAK.RTM
nivkey LEAK.txt LEAK.LBU
lobard
test ! -e 'NIVART$$.TIT'   # the title file is consumed
test ! -e LEAK.LBE         # a clean run leaves no error file
for f in LEAK.LBR leak-ca-300s.dat leak-beff-300s.dat leak-parms-300s.dat leak-points-300s.dat; do
  diff "expected/$f" "$f"
done
echo "lobard: $(grep -c . leak-parms-300s.dat) lines of cross-section parameters at 300 s"
# Hazard zones of the drifting cloud from the model-data file, evaluated with lobard's lookup:
# distance, half-width, area and times of three levels, as a table, CSV and plan view.
nivzone LEAK "HIGH=5 vol%" "MID=20000 ppm" "LOW=0.5 vol%"
for f in LEAK.zones.csv LEAK.zones.svg; do test -s $f; done

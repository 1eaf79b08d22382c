#!/usr/bin/env bash
# Time-averaged products: the stored fields are averaged over 45 s before a box of
# concentrations and a line of mass concentrations are written. Compared with expected files.
set -euo pipefail
printf 'SPILL\n' > 'NIVART$$.TIT'
rtmgen cloud.txt SPILL.RTM
nivkey SPILL.txt SPILL.LBU
lobard
test ! -e SPILL.LBE
for f in SPILL.LBR spill-box.dat spill-kg.dat; do
  diff "expected/$f" "$f"
done
# A second run must not overwrite the results of the first: it stops with the report error.
printf 'SPILL\n' > 'NIVART$$.TIT'
if lobard; then echo "second run should have failed"; exit 1; fi
grep -q 'report file cannot be opened' SPILL.LBE
echo "lobard: $(grep -c . spill-box.dat) lines in the averaged box"

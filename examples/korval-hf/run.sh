#!/usr/bin/env bash
# Hydrogen fluoride released with 30 % liquid: association in the vapour, a liquid aerosol
# The driver writes the title file, translates HF1.kvu.txt into HF1.KVU and runs korval; the
# report is HF1.KVR, the footprint HF1.KVO and the link file for the advection model HF1.RTL.
set -euo pipefail
export SOURCE_DATE_EPOCH=1781870400   # a fixed report date, so that reruns compare equal
nivartec korval HF1
test ! -e HF1.KVE
for f in HF1.KVO HF1.RTL; do test -s $f; done
echo "footprint: $(head -1 HF1.KVO)"

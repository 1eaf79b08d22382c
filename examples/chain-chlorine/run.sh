#!/usr/bin/env bash
# A continuous release of a chlorine-like gas (2 kg/s for 10 minutes, 5 m/s, class D) from the
# release to ground-level concentrations in one command: korval follows the dense cloud until
# the release has ended, drift carries its final cloud downwind as a passive puff and writes the
# model-data file CHLOR.RTM (output times and grid from CHLOR.dru.txt), and lobard draws ground
# contours, the axis concentration, dosages at points and the envelope of the peak.
# drift's report and lobard's products are compared with the expected files; they follow from
# korval's results, so a change of korval's numerics asks for new expected files.
set -euo pipefail
export SOURCE_DATE_EPOCH=1781870400   # a fixed report date, so that reruns compare equal
nivartec chain CHLOR
for f in CHLOR.KVR CHLOR.KVO CHLOR.RTL CHLOR.RTM CHLOR.DRR CHLOR.LBR; do test -s $f; done
test ! -e CHLOR.KVE && test ! -e CHLOR.DRE && test ! -e CHLOR.LBE
for f in expected/*; do
  diff "$f" "$(basename "$f")"
done
echo "drift: $(grep -c 'E-0' <(sed -n '/Puff at the output times/,/^$/p' CHLOR.DRR)) output times; dosages:"
sed -n '/kg.s\/m3 dosage/,$p' chlor-dosage.dat

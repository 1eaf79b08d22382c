#!/usr/bin/env bash
# A cold dense gas released between buildings, with every additional option: the surface layer
# from the meteorological pre-processor (OPT1.met), dry and wet deposition velocities
# (OPT1.dep: reference height, diffusivity, particle diameter 0 = a gas, particle density,
# precipitation 1 mm/h, scavenging law 0), the street-canyon factor (OPT1.cny: buildings 12 m
# high, canyon 20 m wide) and the 95th-percentile factor (OPT1.ptl). The options and their
# factors per results row are in OPT1.mmo.
set -euo pipefail
export SOURCE_DATE_EPOCH=1781870400   # a fixed report date, so that reruns compare equal
nivartec korval OPT1
test ! -e OPT1.KVE
for f in OPT1.KVO OPT1.RTL OPT1.mmo; do test -s $f; done
grep -q '^ Results from Deposition Initialization Routine:' OPT1.mmo
grep -q '^  PERCTILE =        0.950' OPT1.mmo
rows=$(grep -c '^ *[0-9]\.[0-9][0-9]E[-+][0-9][0-9] ' OPT1.mmo)
test "$rows" -gt 0
echo "additional-options rows: $rows"

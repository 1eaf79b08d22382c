#!/usr/bin/env bash
# Liquid UF6 (case 0 of the console question, answered by --uf6-case): the release flashes
# at 329.71 K and the UF6 vapour hydrolyses with the water of the entrained air. The report
# UF6L.KVR holds the UF6 rows (mass fractions, uranium and fluorine concentrations), UF6L.lnk
# the final state of the UF6 box and UF6L.RTL the cloud temperature at the end.
set -euo pipefail
export SOURCE_DATE_EPOCH=1781870400   # a fixed report date, so that reruns compare equal
nivartec korval UF6L --uf6-case 0
test ! -e UF6L.KVE
for f in UF6L.KVO UF6L.RTL UF6L.lnk; do test -s $f; done
grep -q 'CUF6' UF6L.KVR
test "$(wc -l < UF6L.lnk)" -eq 4
test "$(head -1 UF6L.lnk | wc -w)" -eq 12
grep -q 'TEMPGAS=' UF6L.RTL
echo "UF6 state: $(head -1 UF6L.lnk | cut -c1-60)"

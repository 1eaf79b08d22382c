#!/usr/bin/env bash
# A release of UF6 with its hydrolysis products (case 1 of the console question, answered by
# --uf6-case). UF6M.frc gives the mass fractions of air, HF, gaseous UF6, total UF6, UO2F2
# and water; the mixture's molar mass replaces MWGAS of the link file.
set -euo pipefail
export SOURCE_DATE_EPOCH=1781870400   # a fixed report date, so that reruns compare equal
nivartec korval UF6M --uf6-case 1
test ! -e UF6M.KVE
for f in UF6M.KVO UF6M.RTL UF6M.lnk; do test -s $f; done
grep -q 'CUF6' UF6M.KVR
test "$(wc -l < UF6M.lnk)" -eq 4
echo "UF6 state: $(head -1 UF6M.lnk | cut -c1-60)"

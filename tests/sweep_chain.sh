#!/usr/bin/env bash
# A sweep of the chain example over the two weather cases of consequence studies and two wind
# speeds (PQSTAB D,F x U0 1.5,5) in one command: a CSV with a header and four rows, every
# scenario ended normally with zone distances, and the summary picture.
# Usage: sweep_chain.sh BIN_DIR EXAMPLES_DIR
set -euo pipefail
export PATH="$1:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$2/chain-chlorine"/. "$work"/
cd "$work"
nivartec sweep CHLOR --vary PQSTAB=D,F --vary U0=1.5,5 -j 2 >sweep.out 2>&1 || { cat sweep.out; exit 1; }
cat sweep.out
test -s CHLOR.sweep.svg
[ "$(wc -l <CHLOR.sweep.csv)" -eq 5 ] || { cat CHLOR.sweep.csv; echo "not a header and four rows"; exit 1; }
head -n1 CHLOR.sweep.csv | grep -q '^scenario,PQSTAB,U0,status,.*model-data:AEGL-2 distance_m' || { echo "header"; exit 1; }
# Every scenario: its values, status 0 and a distance for the model-data file's AEGL-3.
col=$(head -n1 CHLOR.sweep.csv | tr ',' '\n' | grep -n '^model-data:AEGL-3 distance_m$' | cut -d: -f1)
for want in "D,1.5" "D,5" "F,1.5" "F,5"; do
  row=$(grep ",$want,0," CHLOR.sweep.csv) || { echo "no finished scenario $want"; exit 1; }
  d=$(cut -d, -f"$col" <<<"$row")
  awk -v d="$d" 'BEGIN { exit !(d > 0) }' || { echo "scenario $want: no AEGL-3 distance ($d)"; exit 1; }
done
# The scenarios differ: the stable light-wind case gives another distance than the windy neutral one.
[ "$(cut -d, -f"$col" CHLOR.sweep.csv | tail -n +2 | sort -u | wc -l)" -eq 4 ] || { echo "distances do not differ"; exit 1; }
# A second sweep keeps the first unless forced.
if nivartec sweep CHLOR --vary PQSTAB=D,F >/dev/null 2>&1; then echo "an earlier sweep was replaced"; exit 1; fi
# Levels given on the command line serve instead of NAME.zones.txt, as for `nivartec zones`.
rm -rf CHLOR.zones.txt CHLOR.sweep CHLOR.sweep.csv CHLOR.sweep.svg
nivartec sweep CHLOR --vary U0=5 --level "TEST=50 ppm" >sweep.out 2>&1 || { cat sweep.out; exit 1; }
head -n1 CHLOR.sweep.csv | grep -q 'model-data:TEST distance_m' || { cat CHLOR.sweep.csv; echo "--level not used"; exit 1; }
echo "ok: sweep of four scenarios"

#!/usr/bin/env bash
# A continuous release of a cold dense gas (molar mass 44) at 10 kg/s for 10 minutes
# The driver writes the title file, translates LEAK1.kvu.txt into LEAK1.KVU and runs korval; the
# report is LEAK1.KVR, the footprint LEAK1.KVO and the link file for the advection model LEAK1.RTL.
set -euo pipefail
export SOURCE_DATE_EPOCH=1781870400   # a fixed report date, so that reruns compare equal
nivartec korval LEAK1
test ! -e LEAK1.KVE
for f in LEAK1.KVO LEAK1.RTL; do test -s $f; done
echo "footprint: $(head -1 LEAK1.KVO)"
# Hazard zones of three levels of concern (LEAK1.zones.txt) with a map of the site: the table,
# LEAK1.zones.csv, the plan view LEAK1.zones.svg, LEAK1.zones.geojson and LEAK1.zones.kml.
nivartec zones LEAK1 --origin 51.4780,-0.0015 --wind-from 240
for f in LEAK1.zones.csv LEAK1.zones.svg LEAK1.zones.geojson LEAK1.zones.kml; do test -s $f; done

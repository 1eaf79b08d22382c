#!/usr/bin/env bash
# A short release of a cold gas that takes up water from the ground and forms a fog
# The driver writes the title file, translates FOG1.kvu.txt into FOG1.KVU and runs korval; the
# report is FOG1.KVR, the footprint FOG1.KVO and the link file for the advection model FOG1.RTL.
set -euo pipefail
export SOURCE_DATE_EPOCH=1781870400   # a fixed report date, so that reruns compare equal
nivartec korval FOG1
test ! -e FOG1.KVE
for f in FOG1.KVO FOG1.RTL; do test -s $f; done
echo "footprint: $(head -1 FOG1.KVO)"

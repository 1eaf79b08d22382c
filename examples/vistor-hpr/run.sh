#!/usr/bin/env bash
# Plume contours of the example HFJET with the HF build: plumegen writes the HF plume file
# HFJET.HPR from plume.txt (there is no far-field file), nivkey translates the keywords,
# vistorhf writes the report HFJET.VSR and the contour files HFJET.VSV and HFJET.VSH.
set -euo pipefail
printf 'HFJET\n' > 'NIVART$$.TIT'
plumegen plume.txt
nivkey keywords.txt HFJET.VSU
vistorhf
test ! -e 'NIVART$$.TIT' && test ! -e HFJET.VSE
for f in HFJET.VSR HFJET.VSV HFJET.VSH; do diff "expected-$f" "$f"; done
echo "vertical contour: $(($(wc -l <HFJET.VSV) - 8)) records, horizontal contour: $(($(wc -l <HFJET.VSH) - 8)) records"

#!/usr/bin/env bash
# Plume contours of the example JET with the standard build: plumegen writes the near-field
# plume file JET.FPR and the far-field file JET.BR1 from plume.txt, nivkey translates the
# keywords, vistor writes the report JET.VSR and the contour files JET.VSV and JET.VSH.
set -euo pipefail
printf 'JET\n' > 'NIVART$$.TIT'
plumegen plume.txt
nivkey keywords.txt JET.VSU
vistor
test ! -e 'NIVART$$.TIT' && test ! -e JET.VSE
for f in JET.VSR JET.VSV JET.VSH; do diff "expected-$f" "$f"; done
echo "vertical contour: $(($(wc -l <JET.VSV) - 9)) records, horizontal contour: $(($(wc -l <JET.VSH) - 9)) records"

#!/usr/bin/env bash
# Compiles the example dictionary RELEASE.DCT: three title records name the source (RELEASE),
# the message file (DICT.DCE, from "DC") and the compiled dictionary (RELEASE.DIC).
set -euo pipefail
printf 'RELEASE\nDCX\nRELEASE.DIC\n' > 'NIVART$$.TIT'
dicmak
# A clean run keeps an empty message file and writes the whole dictionary.
test -f DICT.DCE && test ! -s DICT.DCE
diff expected-RELEASE.DIC RELEASE.DIC
echo "compiled dictionary RELEASE.DIC: $(head -1 RELEASE.DIC | awk '{print $1" keys, "$2" character validations"}')"

#!/usr/bin/env bash
# Compiles a dictionary source with errors: dicmak lists every problem with its record number in
# the message file DICT.DCE, adds the statistics, keeps an empty compiled dictionary and ends with
# exit status 1.
set -uo pipefail
printf 'BADDICT\nDCX\nBADDICT.DIC\n' > 'NIVART$$.TIT'
status=0
dicmak || status=$?
if [ "$status" -ne 1 ]; then
  echo "dicmak: expected exit status 1 after errors, got $status"
  exit 1
fi
echo "--- message file DICT.DCE ---"
cat DICT.DCE
set -e
test -f BADDICT.DIC && test ! -s BADDICT.DIC
diff expected-DICT.DCE DICT.DCE

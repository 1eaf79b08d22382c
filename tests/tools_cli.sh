#!/usr/bin/env bash
# The command line of every program and tool: --help and --version answer with status 0 and
# neither read nor write a file; the four programs refuse any other argument with a usage line
# (status 1); nivkey never writes over its input, nor over an existing file without --force.
# Usage: tools_cli.sh BIN_DIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

for p in korval lobard vistor vistorhf dicmak drift nivkey nivartec nivplot nivzone rtmgen plumegen; do
  [ -x "$bin/$p" ] || continue
  for a in --help --version; do
    out=$("$bin/$p" "$a" 2>&1) || fail "$p $a: status $?"
    [ -n "$out" ] || fail "$p $a: nothing shown"
    [ -z "$(ls -A)" ] || fail "$p $a wrote $(ls -A)"
  done
  "$bin/$p" --version | grep -q "^$p " || fail "$p --version: $("$bin/$p" --version)"
done
for p in korval lobard vistor vistorhf dicmak; do
  [ -x "$bin/$p" ] || continue
  status=0
  err=$("$bin/$p" LEAK1 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 1 ] || fail "$p LEAK1: status $status"
  grep -q "^usage: $p \[--help | --version\]" <<<"$err" || fail "$p LEAK1: no usage line: $err"
  [ -z "$(ls -A)" ] || fail "$p LEAK1 wrote $(ls -A)"
done
echo "ok: --help, --version and refused arguments"

# nivkey and the files it writes.
printf "TITLE = 'A title that is longer than twelve characters'\nAVTIMC = 600\n" > A.lbu.txt
cp A.lbu.txt keep.txt
status=0; "$bin/nivkey" A.lbu.txt A.lbu.txt 2>err.txt || status=$?
[ "$status" -eq 1 ] && grep -q "is the input file" err.txt || fail "nivkey over its input: status $status, $(cat err.txt)"
cmp -s A.lbu.txt keep.txt || fail "nivkey changed its input"
"$bin/nivkey" A.lbu.txt A.LBU || fail "first translation"
status=0; "$bin/nivkey" A.lbu.txt A.LBU 2>err.txt || status=$?
[ "$status" -eq 1 ] && grep -q "exists; nothing is written (--force replaces it)" err.txt || fail "nivkey over an existing file"
"$bin/nivkey" --force A.lbu.txt A.LBU || fail "--force translation"
status=0; "$bin/nivkey" --dump A.LBU A.lbu.txt 2>err.txt || status=$?
[ "$status" -eq 1 ] && cmp -s A.lbu.txt keep.txt || fail "nivkey --dump over the user's text"
"$bin/nivkey" --dump A.LBU | grep -qx "TITLE = 'A title that is longer than twelve characters'" || fail "long title split on --dump"
# The check: a finding per mistake as FILE:LINE, status 1 for an error.
printf 'AVTIMC = 6,5\nGRAPHDX\nTYPEDX = 9\n' > B.lbu.txt
status=0; "$bin/nivkey" --check B.lbu.txt 2>err.txt || status=$?
[ "$status" -eq 1 ] || fail "nivkey --check status $status"
grep -q "^B.lbu.txt:1: error: .*decimal comma" err.txt && grep -q "^B.lbu.txt:3: error: TYPEDX = 9" err.txt || fail "$(cat err.txt)"
status=0; "$bin/nivkey" B.lbu.txt B.LBU 2>/dev/null || status=$?
[ "$status" -eq 1 ] && [ ! -e B.LBU ] || fail "a text with errors was translated"
"$bin/nivkey" --no-check B.lbu.txt B.LBU || fail "--no-check"
echo "ok: nivkey"

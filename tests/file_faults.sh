#!/usr/bin/env bash
# Faults of the file system, for every program and tool:
#  - a file-size limit (ulimit -f) too small for the outputs: exit status 1 and a message that
#    names the file that could not be written, and no cut file left under its name;
#  - an input that is a FIFO: refused at once with the input's open error (no hang);
#  - SIGTERM while korval waits for its console answer: the empty report is removed and the
#    process ends with the signal.
#  - where user namespaces allow it, the same runs on a tmpfs that holds the inputs and not one
#    page more (a real full disk: the error file cannot be written either, so the message
#    reaches the console).
# Usage: file_faults.sh [--tmpfs] BIN_DIR EXAMPLES_DIR
set -euo pipefail
mode=limit
if [ "${1:-}" = --tmpfs ]; then
  mode=tmpfs
  shift
fi
bin=$1
examples=$2
export PATH="$bin:$PATH"
export SOURCE_DATE_EPOCH=1781870400
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Analyses ready to run, one folder each (title file written by each case).
setup() {
  local kind=$1 dir=$2
  mkdir -p "$dir"
  case "$kind" in
    korval)
      cp "$examples/korval-continuous/LEAK1.kvu.txt" "$dir/"
      (cd "$dir" && nivkey LEAK1.kvu.txt LEAK1.KVU >/dev/null && echo LEAK1 > 'NIVART$$.TIT') ;;
    lobard)
      cp "$examples/lobard-moving-cloud/"{cloud.txt,LEAK.txt} "$dir/"
      (cd "$dir" && rtmgen cloud.txt LEAK.RTM >/dev/null && nivkey LEAK.txt LEAK.LBU >/dev/null &&
        echo LEAK > 'NIVART$$.TIT') ;;
    vistor|vistorhf)
      local ex=vistor-fpr
      [ "$kind" = vistorhf ] && ex=vistor-hpr
      cp "$examples/$ex/"{plume.txt,keywords.txt} "$dir/"
      (cd "$dir" && plumegen plume.txt >/dev/null)
      local name
      name=$(cd "$dir" && ls | grep -E '\.(FPR|HPR|BR1)$' | head -1)
      name=${name%.*}
      (cd "$dir" && nivkey keywords.txt "$name.VSU" >/dev/null && echo "$name" > 'NIVART$$.TIT') ;;
    korval-options)
      cp "$examples/korval-options/"OPT1.* "$dir/"
      (cd "$dir" && nivkey OPT1.kvu.txt OPT1.KVU >/dev/null && echo OPT1 > 'NIVART$$.TIT') ;;
    dicmak)
      cp "$examples/dicmak-release/RELEASE.DCT" "$dir/"
      printf 'RELEASE\nDCX\nRELEASE.DIC\n' > "$dir/NIVART\$\$.TIT" ;;
  esac
}

# ---------------------------------------------------------------------------------------------
# A file-size limit of 1 KiB: every case writes more than that into the file named.
#   name | kind of folder | command | file that is cut
limit_cases=(
  "korval|korval|korval|LEAK1.KVR"
  "lobard|lobard|lobard|leak-ca-300s.dat"
  "vistor|vistor|vistor|.VSR"
  "vistorhf|vistorhf|vistorhf|.VSR"
  "dicmak|dicmak|dicmak|RELEASE.DIC"
  "nivkey|korval|nivkey LEAK1.kvu.txt BIG.KVU|BIG.KVU"
  "rtmgen|lobard|rtmgen cloud.txt BIG.RTM|BIG.RTM"
  "plumegen|none|plumegen plume.txt|.FPR"
  "nivplot|korval-done|nivplot LEAK1.KVO -o BIG.svg|BIG.svg"
  "nivartec|korval-text|nivartec korval LEAK1|LEAK1.KVU"
  "nivzone|korval-done|nivzone LEAK1 ERPG-2=20ppm|LEAK1.zones.svg"
  "drift|korval-done|drift|LEAK1.DRR"
)
for c in "${limit_cases[@]}"; do
  IFS='|' read -r name kind cmd cut <<<"$c"
  dir="$root/limit-$name"
  case "$kind" in
    none)
      mkdir -p "$dir"; cp "$examples/vistor-fpr/plume.txt" "$dir/" ;;
    korval-done)
      setup korval "$dir"; (cd "$dir" && korval >/dev/null) ;;
    korval-text)
      mkdir -p "$dir"; cp "$examples/korval-continuous/LEAK1.kvu.txt" "$dir/" ;;
    *)
      setup "$kind" "$dir" ;;
  esac
  status=0
  if [ "$mode" = tmpfs ]; then
    # A tmpfs counts whole pages: exactly the pages of the inputs, so no output fits.
    pages=0
    for f in "$dir"/*; do pages=$((pages + ($(stat -c %s "$f") + 4095) / 4096)); done
    full="$root/full-$name"
    mkdir -p "$full"
    mount -t tmpfs -o size=$((pages * 4))k,nr_inodes=64 none "$full"
    cp -a "$dir"/. "$full"/
    (cd "$full" && $cmd > "$dir/console.txt" 2>&1 < /dev/null) || status=$?
    [ "$status" = 1 ] || fail "$name on a full tmpfs: exit status $status, expected 1"
    grep -qsiE -- "cannot be written|cannot write" "$dir/console.txt" ||
      fail "$name on a full tmpfs: no message on the console"
    umount "$full"
    continue
  fi
  (cd "$dir" && ulimit -f 1 && $cmd > console.txt 2>&1 < /dev/null) || status=$?
  [ "$status" = 1 ] || fail "$name under a file-size limit: exit status $status, expected 1"
  # The message names the file, on the console or in the error file.
  if ! grep -qs -- "$cut" "$dir/console.txt" $(cd "$dir" && ls | grep -E '\.(KVE|LBE|VSE|DRE)$' | sed "s|^|$dir/|"); then
    fail "$name under a file-size limit: no message naming $cut"
    cat "$dir/console.txt"
  elif ! grep -qsiE -- "cannot be written|cannot write" "$dir"/*; then
    fail "$name under a file-size limit: the message does not say the file cannot be written"
  fi
  # No cut file under the name (programs remove it; tools write whole files or nothing).
  for f in "$dir"/*"$cut"; do
    [ -e "$f" ] && fail "$name under a file-size limit: a cut $(basename "$f") was left"
  done
  # No temporary ("NAME.ext.XXXXXX") left behind.
  leftover=$(ls "$dir" | grep -E '\.[^.]+\.[A-Za-z0-9]{6}$' || true)
  [ -z "$leftover" ] || fail "$name under a file-size limit: temporaries left: $leftover"
done

if [ "$mode" = tmpfs ]; then
  [ "$failures" = 0 ] || { echo "$failures failure(s) on a full tmpfs"; exit 1; }
  echo "full tmpfs: every program and tool ends with status 1 and says what cannot be written"
  exit 0
fi
if unshare -rm true 2>/dev/null; then
  unshare -rm bash "$0" --tmpfs "$bin" "$examples" || fail "the runs on a full tmpfs"
else
  echo "note: no user namespace here; the runs on a full tmpfs are skipped"
fi

# The driver after a failed translation: the next run translates again (no cut LEAK1.KVU is
# kept as "newer than its text").
dir="$root/limit-nivartec"
[ ! -e "$dir/LEAK1.KVU" ] || fail "nivartec kept a LEAK1.KVU after the failed translation"
(cd "$dir" && nivartec korval LEAK1 > again.txt 2>&1) || fail "nivartec: the rerun without a limit failed"
grep -q "translated into LEAK1.KVU" "$dir/again.txt" || fail "nivartec: the rerun did not translate again"

# ---------------------------------------------------------------------------------------------
# An input that is a FIFO: refused at once (timeout 20 s marks a hang), exit status 1.
#   name | kind of folder | the input replaced by a FIFO | command
fifo_cases=(
  "korval-title|korval|NIVART\$\$.TIT|korval"
  "korval-kvu|korval|LEAK1.KVU|korval"
  "korval-met|korval-options|OPT1.met|korval"
  "lobard-lbu|lobard|LEAK.LBU|lobard"
  "lobard-rtm|lobard|LEAK.RTM|lobard"
  "vistor-vsu|vistor|VSU|vistor"
  "dicmak-title|dicmak|NIVART\$\$.TIT|dicmak"
  "dicmak-dct|dicmak|RELEASE.DCT|dicmak"
)
for c in "${fifo_cases[@]}"; do
  IFS='|' read -r name kind input cmd <<<"$c"
  dir="$root/fifo-$name"
  setup "$kind" "$dir"
  if [ "$input" = VSU ]; then input=$(cd "$dir" && ls | grep -E '\.VSU$'); fi
  rm -f "$dir/$input"
  mkfifo "$dir/$input"
  status=0
  (cd "$dir" && timeout 20 $cmd > console.txt 2>&1 < /dev/null) || status=$?
  [ "$status" = 124 ] && fail "$name: the program hangs on a FIFO"
  [ "$status" = 1 ] || fail "$name: exit status $status with a FIFO as $input, expected 1"
  [ -p "$dir/$input" ] || fail "$name: the FIFO was removed"
  # lobard must not leave an empty report that blocks the rerun.
  [ ! -e "$dir/LEAK.LBR" ] || [ -s "$dir/LEAK.LBR" ] || fail "$name: an empty LEAK.LBR was left"
done

# ---------------------------------------------------------------------------------------------
# SIGTERM and SIGINT while korval waits for the answer of its UF6 question: the report, still
# empty, is removed; the process ends with the signal.
for sig in TERM INT; do
  dir="$root/signal-$sig"
  mkdir -p "$dir"
  cp "$examples/korval-uf6-liquid/UF6L.kvu.txt" "$dir/"
  (cd "$dir" && nivkey UF6L.kvu.txt UF6L.KVU >/dev/null && echo UF6L > 'NIVART$$.TIT')
  mkfifo "$dir/answer"
  exec 3<>"$dir/answer"   # a writer that never writes: korval waits on its standard input
  (cd "$dir" && exec korval < answer > console.txt 2>&1) &
  pid=$!
  for _ in $(seq 100); do
    grep -qs "Enter 0 or 1" "$dir/console.txt" && break
    sleep 0.1
  done
  [ -e "$dir/UF6L.KVR" ] || fail "signal $sig: korval did not create its report before the question"
  kill -s "$sig" "$pid"
  status=0
  wait "$pid" || status=$?
  exec 3>&-
  want=$((128 + $(kill -l "$sig")))
  [ "$status" = "$want" ] || fail "signal $sig: exit status $status, expected $want"
  [ ! -e "$dir/UF6L.KVR" ] || fail "signal $sig: the empty report was left"
  [ -e "$dir/UF6L.KVU" ] || fail "signal $sig: the input was removed"
done

# ---------------------------------------------------------------------------------------------
# Files that are replaced are never written through a link at their name: korval's
# additional-options file and the driver's title file (a link to a file outside the folder and
# a dangling link).
dir="$root/links"
mkdir -p "$dir/run" "$dir/outside"
cp "$examples/korval-options/"OPT1.* "$dir/run/"
echo "the user's file" > "$dir/outside/target.txt"
ln -s ../outside/target.txt "$dir/run/OPT1.mmo"
ln -s ../outside/created.txt "$dir/run/NIVART\$\$.TIT"
(cd "$dir/run" && nivartec korval OPT1 > console.txt 2>&1) || fail "links: the korval run failed"
[ "$(cat "$dir/outside/target.txt")" = "the user's file" ] || fail "links: written through the OPT1.mmo link"
[ ! -e "$dir/outside/created.txt" ] || fail "links: the title file was created through a dangling link"
[ -f "$dir/run/OPT1.mmo" ] && [ ! -L "$dir/run/OPT1.mmo" ] || fail "links: OPT1.mmo is not a file of its own"
grep -q "PERCTILE" "$dir/run/OPT1.mmo" || fail "links: OPT1.mmo does not hold the options"
[ "$(cat "$dir/run/NIVART\$\$.TIT")" = OPT1 ] || fail "links: the title file does not name the analysis"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "file faults: every program and tool ends with status 1 and names the file"

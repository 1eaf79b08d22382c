#!/usr/bin/env bash
# Installs what is needed, builds the programs and runs every bundled example analysis, each in
# a scratch folder of its own under out/examples/NAME. Usage: scripts/examples.sh [NAME ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The build folder and options of scripts/test.sh: the test command then builds only the tests.
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIVARTEC_TESTS=ON -DNIVARTEC_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target programs
export PATH="$build/bin:$PATH"

names=("$@")
if ((${#names[@]} == 0)); then
  for d in "$root"/examples/*/; do
    [ -f "$d/run.sh" ] && names+=("$(basename "$d")")
  done
fi
failed=0
for n in "${names[@]}"; do
  src="$root/examples/$n"
  out="$root/out/examples/$n"
  rm -rf "$out" && mkdir -p "$out"
  cp -r "$src"/. "$out"/
  if (cd "$out" && bash ./run.sh >run.log 2>&1); then
    echo "example $n: ok    results in out/examples/$n"
  else
    echo "example $n: FAILED (see out/examples/$n/run.log)"
    failed=1
  fi
done
((${#names[@]})) || echo "no example analyses yet"

# Plots of every example's results, written next to them as FILE.svg: korval footprints and
# reports, vistor contour files, and lobard product files (recognised by their banner).
for n in "${names[@]}"; do
  out="$root/out/examples/$n"
  [ -d "$out" ] || continue
  for f in "$out"/*; do
    [ -f "$f" ] || continue
    base=$(basename "$f")
    case "$base" in
      expected*|*.svg|*.LBR) continue ;;
      *.KVO|*.KVR|*.VSV|*.VSH) ;;
      *) head -n 1 "$f" 2>/dev/null | grep -q '^ LOBARD  *TRAMOSA-T Post-processor Program' || continue ;;
    esac
    if msg=$(nivplot "$f" 2>&1 >/dev/null); then
      echo "plot: out/examples/$n/$base.svg"
    else
      echo "plot: none for out/examples/$n/$base ($msg)"
    fi
  done
done

# One report page per example (NAME.html: results, zones, every plot, inputs, files); the page
# of the chain example comes last.
last=""
for n in "${names[@]}"; do
  out="$root/out/examples/$n"
  [ -d "$out" ] || continue
  name=""
  for pat in '*.KVR' '*.LBR' '*.VSR' '*.DCT' '*.txt'; do
    f=$(cd "$out" && ls $pat 2>/dev/null | grep -v '^expected' | head -n1 || true)
    if [ -n "$f" ]; then name=${f%%.*}; break; fi
  done
  [ -n "$name" ] || continue
  if (cd "$out" && nivartec report "$name" --force >/dev/null 2>&1); then
    line="report page: out/examples/$n/$name.html"
    case "$n" in chain-*) last=$line ;; *) echo "$line" ;; esac
  else
    echo "report page: none for out/examples/$n"
  fi
done
[ -z "$last" ] || echo "$last   <- open this one in a browser: the chain from release to hazard zones"
exit $failed

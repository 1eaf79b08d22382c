#!/usr/bin/env bash
# The report page of every example analysis in a real browser (headless chromium):
#   - `nivartec report NAME` writes a self-contained page (nothing fetched from a network);
#   - the page loads without a message on the browser console;
#   - every figure renders with a non-zero size, and the zone table has the rows of NAME.zones.csv;
#   - the screenshot of every page is not blank (screenshot_check counts its pixels and colours;
#     the screenshot of an empty page must be judged blank, so the check itself is checked).
# One browser start checks every page (each in a frame of a checking page), then one start per
# page takes its screenshot, so the test stays short. A missing browser fails the test: the
# test command installs it. Usage: report_browser.sh BIN_DIR EXAMPLES_DIR SCREENSHOT_CHECK
set -euo pipefail
bin=$1
examples=$2
browser=$(command -v chromium || command -v chromium-browser || true)
shot_check=$3
if [ -z "$browser" ]; then
  echo "FAIL: chromium is not installed (scripts/install-deps.sh --browser installs it)"
  exit 1
fi
export PATH="$bin:$PATH"
export SOURCE_DATE_EPOCH=1781870400
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Headless as root, offline and quiet; every start with a new empty profile of its own.
profile=0
browse() {
  profile=$((profile + 1))
  mkdir -p "$work/profile$profile"
  timeout 120 "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile$profile" "$@"
}

# Every example, then its report page.
pages=()
rows=()
figures=()
for d in "$examples"/*/; do
  n=$(basename "$d")
  [ -f "$d/run.sh" ] || continue
  cp -r "$d" "$work/$n"
  (cd "$work/$n" && bash ./run.sh >run.log 2>&1) || fail "example $n does not run (see its run.log)"
  # The chain example's page also shows the summary of a sweep over the two weather cases.
  if [ "$n" = chain-chlorine ]; then
    (cd "$work/$n" && nivartec sweep CHLOR --vary PQSTAB=D,F --vary U0=1.5,5 -j 2 >sweep.log 2>&1) ||
      fail "the sweep of $n failed: $(tail -5 "$work/$n/sweep.log")"
  fi
  # The analysis: the name of its korval, lobard or vistor report, else of its first input.
  name=""
  for pat in '*.KVR' '*.LBR' '*.VSR' '*.DCT' '*.txt'; do
    f=$(cd "$work/$n" && ls $pat 2>/dev/null | grep -v '^expected' | head -n1 || true)
    if [ -n "$f" ]; then name=${f%%.*}; break; fi
  done
  [ -n "$name" ] || fail "example $n: no analysis name found"
  (cd "$work/$n" && nivartec report "$name" >report.log 2>&1) || fail "example $n: nivartec report $name failed: $(cat "$work/$n/report.log")"
  page="$work/$n/$name.html"
  [ -s "$page" ] || fail "example $n: no page $name.html"
  if grep -Eiq '(src|href)="(https?:)?//|url\((https?:)?//|@import' "$page"; then
    fail "example $n: $name.html refers to something outside the page"
  fi
  pages+=("$page")
  if [ -f "$work/$n/$name.zones.csv" ]; then rows+=($(($(wc -l <"$work/$n/$name.zones.csv") - 1))); else rows+=(0); fi
  figures+=("$(grep -c '<figure' "$page" || true)")
done
((${#pages[@]} > 0)) || fail "no example pages"

# The checking page: every report in a frame; what each holds is written into the page.
check="$work/check.html"
{
  echo '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><pre id="result">pending</pre><script>'
  printf 'const pages = ['
  for p in "${pages[@]}"; do printf '"file://%s",' "$p"; done
  echo '];'
  cat <<'EOF'
const out = [];
function check(src) {
  return new Promise(done => {
    const f = document.createElement('iframe');
    f.style.width = '1100px';
    f.style.height = '900px';
    f.onload = () => {
      const d = f.contentDocument;
      let drawn = 0, empty = 0;
      d.querySelectorAll('figure').forEach(fig => {
        const s = fig.querySelector('svg');
        const r = s ? s.getBoundingClientRect() : null;
        if (r && r.width > 0 && r.height > 0) drawn++; else empty++;
      });
      const rows = d.querySelectorAll('table.zones tbody tr').length;
      // Nothing sticks out to the right of the text column (a table cut off on a print-out).
      let overflow = 0;
      const right = d.body.getBoundingClientRect().right + 1;
      d.querySelectorAll('table, figure').forEach(e => { if (e.getBoundingClientRect().right > right) overflow++; });
      out.push(src + ' drawn=' + drawn + ' empty=' + empty + ' rows=' + rows + ' overflow=' + overflow);
      f.remove();
      done();
    };
    f.src = src;
    document.body.appendChild(f);
  });
}
(async () => {
  for (const p of pages) await check(p);
  document.getElementById('result').textContent = out.join('\n') + '\nDONE';
})();
EOF
  echo '</script></body></html>'
} >"$check"

browse --allow-file-access-from-files \
  --enable-logging=stderr --v=0 --virtual-time-budget=30000 --dump-dom "file://$check" \
  >"$work/dom.txt" 2>"$work/console.txt" || fail "the browser did not finish: $(tail -5 "$work/console.txt")"
grep -q DONE "$work/dom.txt" || fail "the checking page did not finish: $(head -c 2000 "$work/dom.txt")"
if grep -a 'CONSOLE' "$work/console.txt"; then fail "messages on the browser console (above)"; fi
for i in "${!pages[@]}"; do
  p=${pages[$i]}
  line=$(grep -a -F "file://$p drawn=" "$work/dom.txt" || true)
  [ -n "$line" ] || fail "$p was not checked"
  drawn=$(sed -E 's/.* drawn=([0-9]+).*/\1/' <<<"$line")
  empty=$(sed -E 's/.* empty=([0-9]+).*/\1/' <<<"$line")
  got_rows=$(sed -E 's/.* rows=([0-9]+).*/\1/' <<<"$line")
  overflow=$(sed -E 's/.* overflow=([0-9]+).*/\1/' <<<"$line")
  [ "$overflow" -eq 0 ] || fail "$p: $overflow table(s) or figure(s) wider than the page's text column"
  [ "$empty" -eq 0 ] || fail "$p: $empty figure(s) without a size"
  [ "$drawn" -eq "${figures[$i]}" ] || fail "$p: $drawn of ${figures[$i]} figures drawn"
  [ "$got_rows" -eq "${rows[$i]}" ] || fail "$p: zone table with $got_rows rows, NAME.zones.csv has ${rows[$i]}"
  echo "ok: $(basename "$p"): $drawn figures, $got_rows zone rows"
done

# A screenshot of every page, and one of an empty page that must be judged blank.
echo '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body></body></html>' >"$work/blank.html"
browse --hide-scrollbars --window-size=1100,1400 --screenshot="$work/blank.png" "file://$work/blank.html" \
  >/dev/null 2>&1 || fail "no screenshot of an empty page"
if "$shot_check" "$work/blank.png" >/dev/null; then fail "the screenshot of an empty page is not judged blank"; fi
for i in "${!pages[@]}"; do
  p=${pages[$i]}
  shot="$work/shot$i.png"
  browse --hide-scrollbars --window-size=1100,1400 --screenshot="$shot" "file://$p" >/dev/null 2>&1 ||
    fail "no screenshot of $p"
  msg=$("$shot_check" "$shot") || fail "the screenshot of $p: $msg"
  echo "ok: screenshot of $(basename "$p"): ${msg#*: }"
done

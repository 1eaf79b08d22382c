#!/usr/bin/env bash
# The report page of every example analysis in a real browser (headless chromium):
#   - `nivartec report NAME` writes a self-contained page (nothing fetched from a network);
#   - the page loads without a message on the browser console;
#   - every figure renders with a non-zero size, and the zone table has the rows of NAME.zones.csv;
#   - a screenshot of a page is not blank (compared with a screenshot of an empty page).
# One browser start checks every page (each in a frame of a checking page), one more takes the
# screenshots, so the test stays short. Usage: report_browser.sh BIN_DIR EXAMPLES_DIR
set -euo pipefail
bin=$1
examples=$2
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "SKIP: chromium is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
export PATH="$bin:$PATH"
export SOURCE_DATE_EPOCH=1781870400
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Every example, then its report page.
pages=()
rows=()
figures=()
for d in "$examples"/*/; do
  n=$(basename "$d")
  [ -f "$d/run.sh" ] || continue
  cp -r "$d" "$work/$n"
  (cd "$work/$n" && bash ./run.sh >run.log 2>&1) || fail "example $n does not run (see its run.log)"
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
      out.push(src + ' drawn=' + drawn + ' empty=' + empty + ' rows=' + rows);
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

timeout 120 "$browser" --headless --no-sandbox --disable-gpu --allow-file-access-from-files \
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
  [ "$empty" -eq 0 ] || fail "$p: $empty figure(s) without a size"
  [ "$drawn" -eq "${figures[$i]}" ] || fail "$p: $drawn of ${figures[$i]} figures drawn"
  [ "$got_rows" -eq "${rows[$i]}" ] || fail "$p: zone table with $got_rows rows, NAME.zones.csv has ${rows[$i]}"
  echo "ok: $(basename "$p"): $drawn figures, $got_rows zone rows"
done

# A screenshot of the page of the first korval example against one of an empty page.
shot_page=""
for p in "${pages[@]}"; do
  case "$p" in */korval-continuous/*) shot_page=$p ;; esac
done
[ -n "$shot_page" ] || shot_page=${pages[0]}
echo '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body></body></html>' >"$work/blank.html"
for what in blank page; do
  src="file://$work/blank.html"
  [ "$what" = page ] && src="file://$shot_page"
  timeout 60 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1100,1400 \
    --screenshot="$work/$what.png" "$src" >/dev/null 2>&1 || fail "no screenshot of the $what"
done
blank=$(stat -c %s "$work/blank.png")
page=$(stat -c %s "$work/page.png")
((page > 5 * blank)) || fail "the screenshot of $(basename "$shot_page") looks blank ($page bytes, an empty page $blank)"
echo "ok: screenshot of $(basename "$shot_page"): $page bytes (an empty page: $blank)"

#!/usr/bin/env bash
# A continuous release of a chlorine-like gas (2 kg/s for 10 minutes, 5 m/s, class D) from the
# release to ground-level concentrations in one command: korval follows the dense cloud until
# the release has ended, drift carries its final cloud downwind as a passive puff and writes the
# model-data file CHLOR.RTM (output times and grid from CHLOR.dru.txt), and lobard draws ground
# contours, the axis concentration, dosages at points and the envelope of the peak.
# drift's report and lobard's tables are compared with the expected files number by number
# within 2 %: they follow from korval's final cloud, which moves a little whenever korval's
# numerics are refined; texts and the number of lines and values must agree exactly.
set -euo pipefail
export SOURCE_DATE_EPOCH=1781870400   # a fixed report date, so that reruns compare equal
nivartec chain CHLOR
for f in CHLOR.KVR CHLOR.KVO CHLOR.RTL CHLOR.RTM CHLOR.DRR CHLOR.LBR; do test -s $f; done
test ! -e CHLOR.KVE && test ! -e CHLOR.DRE && test ! -e CHLOR.LBE

# same EXPECTED ACTUAL: line by line, word by word; numbers within 2 % (or 1E-9).
same() {
  awk -v file="$2" '
    function num(s) { return s ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([EeDd][-+]?[0-9]+)?$/ }
    NR == FNR { want[FNR] = $0; n = FNR; next }
    {
      if (FNR > n) { print file ": line " FNR " more than expected"; bad = 1; exit }
      m = split(want[FNR], w); k = split($0, g)
      if (m != k) { print file ": line " FNR ": \"" $0 "\", expected \"" want[FNR] "\""; bad = 1; next }
      for (i = 1; i <= m; i++) {
        if (num(w[i]) && num(g[i])) {
          a = w[i] + 0; b = g[i] + 0; d = a - b; if (d < 0) d = -d
          s = (a < 0 ? -a : a); t = (b < 0 ? -b : b); if (t > s) s = t
          if (d > 0.02 * s && d > 1e-9) { print file ": line " FNR ": " g[i] ", expected " w[i]; bad = 1 }
        } else if (w[i] != g[i]) { print file ": line " FNR ": \"" $0 "\", expected \"" want[FNR] "\""; bad = 1 }
      }
    }
    END { if (!bad && FNR < n) { print file ": " n - FNR " lines fewer than expected"; bad = 1 } exit bad }
  ' "$1" "$2"
}
for f in expected/*; do
  same "$f" "$(basename "$f")"
done
for f in chlor-ground-900s.dat chlor-ground-1800s.dat; do
  [ "$(grep -c 'coordinates for contour at' $f)" -eq 3 ] || { echo "$f: not three contours"; exit 1; }
done
echo "drift: $(sed -n '/Puff at the output times/,/^$/p' CHLOR.DRR | grep -c 'E-0') output times; dosages:"
sed -n '/kg.s\/m3 dosage/,$p' chlor-dosage.dat

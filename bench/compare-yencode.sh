#!/usr/bin/env bash
# Times the npm package yencode (a SIMD yEnc library for Node.js) on the same
# 1 MiB buffers as bench_kernels, in the same run, and prints our ratio to it.
# Its escaping rules differ slightly from ours (it also escapes some
# characters at line edges), so it is a speed reference only.
#   bench/compare-yencode.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$here/build"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Installing yencode into $work (it builds a native addon)..."
(cd "$work" && npm install --no-audit --no-fund --loglevel=error yencode >/dev/null)

cmake --build "$build" --target bench_kernels >/dev/null
QUILLET_BENCH_DATA_DIR="$work" "$build/bench/bench_kernels" --benchmark_color=false | tee "$work/ours.txt"

# Median of five repetitions of CPU time, as bench_kernels measures.
cat >"$work/measure.js" <<'EOF'
const yencode = require('yencode');
const fs = require('fs');
for (const name of process.argv.slice(3)) {
  const data = fs.readFileSync(process.argv[2] + '/' + name + '.bin');
  const out = Buffer.alloc(yencode.maxSize(data.length, 128, 1));
  for (let i = 0; i < 50; ++i)
    yencode.encodeTo(data, out, 128, 0);
  const rates = [];
  for (let repetition = 0; repetition < 5; ++repetition) {
    const start = process.cpuUsage();
    let runs = 0;
    let seconds = 0;
    do {
      for (let i = 0; i < 20; ++i)
        yencode.encodeTo(data, out, 128, 0);
      runs += 20;
      const used = process.cpuUsage(start);
      seconds = (used.user + used.system) / 1e6;
    } while (seconds < 0.2);
    rates.push(runs * data.length / seconds / 1e6);
  }
  rates.sort((a, b) => a - b);
  console.log(name + ' ' + rates[2].toFixed(0));
}
EOF
(cd "$work" && node measure.js "$work" random worst) >"$work/theirs.txt"

echo
echo "Against yencode $(node -p "require('$work/node_modules/yencode/package.json').version") (MB = 10^6 bytes):"
for data in random worst; do
  ours=$(awk -v d="$data" '/^yEnc / && $2 == d { print $7; exit }' "$work/ours.txt")
  kernel=$(awk -v d="$data" '/^yEnc / && $2 == d { print $6; exit }' "$work/ours.txt")
  theirs=$(awk -v d="$data" '$1 == d { print $2 }' "$work/theirs.txt")
  awk -v d="$data" -v k="$kernel" -v o="$ours" -v t="$theirs" 'BEGIN {
    printf "yEnc %-8s yencode %8.0f MB/s   %-12s %8.0f MB/s   ratio %.2fx\n", d, t, k, o, o / t }'
done

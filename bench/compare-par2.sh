#!/usr/bin/env bash
# Makes PAR2 sets for three geometries with quillet-par2 and with Debian's
# par2 in the same run (and par2cmdline-turbo when PAR2_TURBO names its
# binary, built by hand from its public source, never in CI), alternating
# the tools, and prints a table of medians: wall time, CPU time, MB/s of
# input, GF rate (input bytes x recovery slices / wall second), peak
# resident memory (/usr/bin/time -v) and bytes read (the rchar of the
# tool's process, counted by the kernel).
#   G1: one 256 MiB file, slices of 716,800 B, 38 recovery slices (10 %)
#   G2: one 1 GiB file, 2000 slices of 536,872 B, 200 recovery slices
#   G3: ten 100 MiB files, slices of 716,800 B, 74 recovery slices (5 %)
#
#   bench/compare-par2.sh [BUILD_DIR]
#   environment: PAR2_TURBO=/path/to/par2  RUNS=3 (quillet-par2, turbo)
#                DEBIAN_RUNS=1  DATA=/dev/shm/quillet-par2-bench (kept)
#                GEOMETRIES="G1 G2 G3"  THREADS=2
# Inputs and outputs live in DATA (tmpfs by default, so the page cache is
# warm and the disk is out of the measurement).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
data=${DATA:-/dev/shm/quillet-par2-bench}
runs=${RUNS:-3}
debianRuns=${DEBIAN_RUNS:-1}
threads=${THREADS:-2}
geometries=${GEOMETRIES:-"G1 G2 G3"}

command -v par2 >/dev/null || { echo "Debian's par2 is not installed (apt-get install par2)." >&2; exit 1; }
cmake --build "$build" --target quillet-par2 >/dev/null
ours="$build/par2tool/quillet-par2"

# Deterministic, incompressible inputs: AES-CTR of zeros under a fixed key.
make_file() { # name bytes
  [ -f "$data/$1" ] && [ "$(stat -c %s "$data/$1")" -eq "$2" ] && return
  # openssl ends on the closed pipe once head has enough.
  { openssl enc -aes-128-ctr -nosalt -pbkdf2 -pass "pass:$1" </dev/zero 2>/dev/null || true; } | head -c "$2" >"$data/$1"
  [ "$(stat -c %s "$data/$1")" -eq "$2" ] || { echo "could not make $1" >&2; exit 1; }
}
mkdir -p "$data"
declare -A files slice count
for g in $geometries; do
  case $g in
    G1) make_file g1.bin $((256 << 20)); files[G1]="g1.bin"; slice[G1]=716800; count[G1]=38 ;;
    G2) make_file g2.bin $((1 << 30)); files[G2]="g2.bin"; slice[G2]=536872; count[G2]=200 ;;
    G3) list=""; for i in 0 1 2 3 4 5 6 7 8 9; do make_file "g3-$i.bin" $((100 << 20)); list+=" g3-$i.bin"; done
        files[G3]="${list# }"; slice[G3]=716800; count[G3]=74 ;;
    *) echo "unknown geometry $g" >&2; exit 2 ;;
  esac
done

# One timed run: prints "wall cpu peakKiB bytesRead". rchar of a reaped child
# is added to its parent's, so the wrapper's difference is the tool's reads.
measure() {
  python3 - "$@" <<'PY'
import re, subprocess, sys
def rchar():
    for line in open('/proc/self/io'):
        if line.startswith('rchar'):
            return int(line.split()[1])
before = rchar()
run = subprocess.run(['/usr/bin/time', '-v'] + sys.argv[1:], stdout=subprocess.DEVNULL,
                     stderr=subprocess.PIPE, text=True)
read = rchar() - before
text = run.stderr
if run.returncode != 0:
    sys.stderr.write(text)
    sys.exit(1)
def field(name):
    return re.search(re.escape(name) + r':\s*(\S+)', text).group(1)
parts = field('Elapsed (wall clock) time (h:mm:ss or m:ss)').split(':')
wall = sum(float(p) * 60 ** i for i, p in enumerate(reversed(parts)))
cpu = float(field('User time (seconds)')) + float(field('System time (seconds)'))
print(f"{wall:.3f} {cpu:.3f} {field('Maximum resident set size (kbytes)')} {read}")
PY
}

tools="quillet debian"
[ -n "${PAR2_TURBO:-}" ] && tools="quillet turbo debian"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for g in $geometries; do
  for ((round = 0; round < runs; ++round)); do
    for tool in $tools; do
      [ "$tool" = debian ] && [ "$round" -ge "$debianRuns" ] && continue
      rm -f "$data"/set*.par2
      # shellcheck disable=SC2086
      case $tool in
        quillet) line=$(cd "$data" && measure "$ours" -q --threads "$threads" --par2-slice "${slice[$g]}" \
                          --par2-count "${count[$g]}" set.par2 ${files[$g]}) ;;
        turbo) line=$(cd "$data" && measure "$PAR2_TURBO" c -q -t"$threads" -s"${slice[$g]}" -c"${count[$g]}" \
                        set.par2 ${files[$g]}) ;;
        debian) line=$(cd "$data" && measure par2 c -q -t"$threads" -s"${slice[$g]}" -c"${count[$g]}" \
                         set.par2 ${files[$g]}) ;;
      esac
      echo "$g $tool $line" | tee -a "$results"
    done
  done
done
rm -f "$data"/set*.par2
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" "$data" <<'PY'
import collections, os, statistics, sys
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    g, tool, wall, cpu, peak, read = line.split()
    rows[(g, tool)].append((float(wall), float(cpu), int(peak), int(read)))
inputs = {'G1': ['g1.bin'], 'G2': ['g2.bin'], 'G3': [f'g3-{i}.bin' for i in range(10)]}
recovery = {'G1': 38, 'G2': 200, 'G3': 74}
print()
print('| geometry | tool | runs | wall s | CPU s | MB/s | GF GB/s | peak MiB | read MiB | wall vs turbo |')
print('|---|---|---|---|---|---|---|---|---|---|')
for (g, tool), samples in sorted(rows.items(), key=lambda item: (item[0][0], ['quillet', 'turbo', 'debian'].index(item[0][1]))):
    size = sum(os.path.getsize(os.path.join(sys.argv[2], name)) for name in inputs[g])
    wall = statistics.median(s[0] for s in samples)
    cpu = statistics.median(s[1] for s in samples)
    peak = statistics.median(s[2] for s in samples) / 1024
    read = statistics.median(s[3] for s in samples) / 2**20
    turbo = rows.get((g, 'turbo'))
    ratio = f'{wall / statistics.median(s[0] for s in turbo):.2f}' if turbo else '-'
    print(f'| {g} | {tool} | {len(samples)} | {wall:.2f} | {cpu:.2f} | {size / wall / 1e6:.0f} | '
          f'{size * recovery[g] / wall / 1e9:.1f} | {peak:.0f} | {read:.0f} | {ratio} |')
PY

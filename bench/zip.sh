#!/usr/bin/env bash
# zip.sh - time `rirederud zip` against Info-ZIP `zip -r -5` on the same project
# tree, leaving out the same folders. The two run in alternation, so load from
# elsewhere on the machine falls on both alike; each pair gives a ratio, and the
# medians of wall time, processor time (user + system) and of the ratios are
# printed with archive size and peak memory.
#
# Usage: bench/zip.sh [-n RUNS] [-b RIREDERUD] [-c CPUS] [CORPUS_DIR]
#
#   CORPUS_DIR  a project tree; by default one is made (or re-checked) with
#               bench/make-corpus.sh in $TMPDIR/rirederud-zip-corpus.
#   -b          the program to measure (default out/release/rirederud).
#   -n          pairs of runs (default 5).
#   -c          run both packers on these processors only (taskset list, e.g. 0).
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=5
program=$repo/out/release/rirederud
pin=()
while getopts "n:b:c:" option; do
  case $option in
    n) runs=$OPTARG ;;
    b) program=$OPTARG ;;
    c) pin=(taskset -c "$OPTARG") ;;
    *) sed -n '2,/^set/{/^#/s/^# \{0,1\}//p}' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
corpus=${1:-${TMPDIR:-/tmp}/rirederud-zip-corpus}

for tool in zip python3; do
  command -v "$tool" >/dev/null || { echo "zip.sh: $tool is required" >&2; exit 1; }
done
[ -x "$program" ] || { echo "zip.sh: $program is not built" >&2; exit 1; }
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
if [ $# -eq 0 ]; then
  "$repo/bench/make-corpus.sh" "$corpus" >&2
fi
[ -f "$corpus/quelmspec.json" ] || { echo "zip.sh: $corpus holds no quelmspec.json" >&2; exit 1; }
corpus=$(cd "$corpus" && pwd)

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work/home" "$work/ours" "$work/infozip"
printf 'APIKey: bench\nEnv: rirederud\n' > "$work/home/.rirederud"

# measure DIR ARCHIVE COMMAND...: runs the command in DIR with ARCHIVE removed
# first; prints "wall_seconds cpu_seconds peak_kib" for the run.
measure() {
  python3 - "$@" <<'PY'
import os, resource, subprocess, sys, time
directory, archive, command = sys.argv[1], sys.argv[2], sys.argv[3:]
if os.path.exists(archive):
    os.remove(archive)
started = time.perf_counter()
process = subprocess.Popen(command, cwd=directory, stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(process.pid, 0)
elapsed = time.perf_counter() - started
if status != 0:
    sys.exit("command failed: %s" % " ".join(command))
print("%.3f %.3f %d" % (elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss))
PY
}

ours=() theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(measure "$work/ours" "$work/ours/bench-fn.zip" \
    env HOME="$work/home" "${pin[@]}" "$program" zip -s "$corpus")")
  theirs+=("$(measure "$corpus" "$work/infozip/bench-fn.zip" \
    "${pin[@]}" zip -r -5 -q "$work/infozip/bench-fn.zip" . \
    -x '*.git*' '*.idea*' '*vendor*' '*node_modules*' '*.temp-repo*')")
done

# summary: median wall, median cpu, highest peak, then the paired median ratios.
summary() {
  paste -d' ' <(printf '%s\n' "${ours[@]}") <(printf '%s\n' "${theirs[@]}") | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin]
median = lambda values: statistics.median(values)
print("%.3f %.3f %d %.3f %.3f %d %.2f %.2f" % (
    median([r[0] for r in rows]), median([r[1] for r in rows]), max(r[2] for r in rows),
    median([r[3] for r in rows]), median([r[4] for r in rows]), max(r[5] for r in rows),
    median([r[3] / r[0] for r in rows]), median([r[4] / r[1] for r in rows])))'
}
read -r our_wall our_cpu our_peak their_wall their_cpu their_peak wall_ratio cpu_ratio <<<"$(summary)"
archive=$(ls "$work/ours"/*.zip)
our_size=$(stat -c %s "$archive")
their_size=$(stat -c %s "$work/infozip/bench-fn.zip")
our_entries=$(python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))' "$archive")
their_entries=$(python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))' \
  "$work/infozip/bench-fn.zip")

echo "corpus: $corpus ($(nproc) processors${pin:+, pinned to ${pin[2]}}, medians of $runs alternating pairs)"
echo "load average before and after: $load_before / $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %9s %9s %13s %9s %8s\n' packer "wall s" "cpu s" "archive bytes" "peak MiB" entries
printf '%-22s %9.3f %9.3f %13d %9.1f %8d\n' "rirederud zip" "$our_wall" "$our_cpu" "$our_size" \
  "$(echo "$our_peak / 1024" | bc -l)" "$our_entries"
printf '%-22s %9.3f %9.3f %13d %9.1f %8d\n' "Info-ZIP zip -r -5" "$their_wall" "$their_cpu" "$their_size" \
  "$(echo "$their_peak / 1024" | bc -l)" "$their_entries"
awk -v w="$wall_ratio" -v c="$cpu_ratio" -v s="$our_size" -v t="$their_size" \
  'BEGIN {printf "paired speed-up: wall %.2fx, processor time %.2fx; size difference %+.2f%%\n", w, c, (s - t) * 100 / t}'

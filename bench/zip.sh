#!/usr/bin/env bash
# zip.sh - time `rirederud zip` against Info-ZIP `zip -r -5` on the same project
# tree, leaving out the same folders, and print wall time, archive size and peak
# memory of each (best of several warm runs).
#
# Usage: bench/zip.sh [-n RUNS] [-b RIREDERUD] [CORPUS_DIR]
#
#   CORPUS_DIR  a project tree; by default one is made (or re-checked) with
#               ../shared/bench/make-corpus.sh in $TMPDIR/rirederud-zip-corpus.
#   -b          the program to measure (default out/release/rirederud).
#   -n          runs of each packer (default 3).
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=3
program=$repo/out/release/rirederud
while getopts "n:b:" option; do
  case $option in
    n) runs=$OPTARG ;;
    b) program=$OPTARG ;;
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
  "$repo/../shared/bench/make-corpus.sh" "$corpus" >&2
fi
[ -f "$corpus/quelmspec.json" ] || { echo "zip.sh: $corpus holds no quelmspec.json" >&2; exit 1; }
corpus=$(cd "$corpus" && pwd)

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work/home" "$work/ours" "$work/infozip"
printf 'APIKey: bench\nEnv: rirederud\n' > "$work/home/.rirederud"

# measure DIR ARCHIVE COMMAND...: runs the command in DIR with ARCHIVE removed
# first; prints "seconds peak_kib" for the run.
measure() {
  python3 - "$@" <<'PY'
import os, resource, subprocess, sys, time
directory, archive, command = sys.argv[1], sys.argv[2], sys.argv[3:]
if os.path.exists(archive):
    os.remove(archive)
started = time.perf_counter()
subprocess.run(command, cwd=directory, check=True, stdout=subprocess.DEVNULL)
elapsed = time.perf_counter() - started
print("%.3f %d" % (elapsed, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PY
}

# best RESULTS...: the fastest run's time and the highest peak over all runs.
best() {
  printf '%s\n' "$@" | awk 'NR == 1 || $1 < t {t = $1} $2 > m {m = $2} END {printf "%.3f %d\n", t, m}'
}

ours=() theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(measure "$work/ours" "$work/ours/bench-fn.zip" \
    env HOME="$work/home" "$program" zip -s "$corpus")")
  theirs+=("$(measure "$corpus" "$work/infozip/bench-fn.zip" \
    zip -r -5 -q "$work/infozip/bench-fn.zip" . \
    -x '*.git*' '*.idea*' '*vendor*' '*node_modules*' '*.temp-repo*')")
done
read -r our_time our_peak <<<"$(best "${ours[@]}")"
read -r their_time their_peak <<<"$(best "${theirs[@]}")"
archive=$(ls "$work/ours"/*.zip)
our_size=$(stat -c %s "$archive")
their_size=$(stat -c %s "$work/infozip/bench-fn.zip")
our_entries=$(python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))' "$archive")
their_entries=$(python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))' \
  "$work/infozip/bench-fn.zip")

echo "corpus: $corpus ($(nproc) processors, best of $runs warm runs)"
printf '%-22s %9s %13s %9s %8s\n' packer seconds "archive bytes" "peak MiB" entries
printf '%-22s %9.3f %13d %9.1f %8d\n' "rirederud zip" "$our_time" "$our_size" "$(echo "$our_peak / 1024" | bc -l)" "$our_entries"
printf '%-22s %9.3f %13d %9.1f %8d\n' "Info-ZIP zip -r -5" "$their_time" "$their_size" "$(echo "$their_peak / 1024" | bc -l)" "$their_entries"
awk -v a="$our_time" -v b="$their_time" -v s="$our_size" -v t="$their_size" \
  'BEGIN {printf "speed-up %.2fx, size difference %+.2f%%\n", b / a, (s - t) * 100 / t}'

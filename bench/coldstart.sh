#!/usr/bin/env bash
# coldstart.sh - how long the development service takes to start a function's
# instance, with the sandbox and without it.
#
# Starts two services on loopback, one with --sandbox on and one with
# --sandbox off, deploys a trivial Python, Node.js and Go function (each when
# its toolchain is installed) to both, and in alternating rounds kills the
# instance so that the next call starts a new one, in one service and then
# the other (the order switches every round). Prints per runtime and mode the
# median instance start the service logs and the median whole first call,
# and the median of the paired differences: what the sandbox adds. Then, with
# one instance warm, sends 2 and then 16 concurrent calls that each take
# 300 ms, so the pool starts 1 and then 15 more instances, and prints how
# long those extra starts took.
#
# Usage: bench/coldstart.sh [-n ROUNDS] [-s SERVICE]
#
#   -s  the service to measure (default out/release/rirederud-devservice)
#   -n  alternating rounds (default 9)
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=devservice_common.sh
source "$repo/bench/devservice_common.sh"
rounds=9
service=$repo/out/release/rirederud-devservice
while getopts "n:s:" option; do
  case $option in
    n) rounds=$OPTARG ;;
    s) service=$OPTARG ;;
    *) sed -n '2,/^set/{/^#/s/^# \{0,1\}//p}' "$0"; exit 2 ;;
  esac
done
for tool in curl python3; do
  command -v "$tool" >/dev/null || { echo "coldstart.sh: $tool is required (scripts/install-deps)" >&2; exit 1; }
done
[ -x "$service" ] || { echo "coldstart.sh: $service is not built" >&2; exit 1; }

work=$(mktemp -d)
service_pids=()
cleanup() {
  for pid in "${service_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf -- "$work"
}
trap cleanup EXIT

key=bench-key
modes=(on off)
declare -A base
for mode in "${modes[@]}"; do
  RIREDERUD_DEVSERVICE_SEED_KEY="$key" "$service" --port 0 --sandbox "$mode" --state-dir "$work/state-$mode" \
    >"$work/port-$mode" 2>"$work/log-$mode" &
  service_pids+=($!)
  for _ in $(seq 1 100); do [ -s "$work/port-$mode" ] && break; sleep 0.1; done
  [ -s "$work/port-$mode" ] || { echo "coldstart.sh: the service with --sandbox $mode did not start:" >&2; cat "$work/log-$mode" >&2; exit 1; }
  base[$mode]=http://127.0.0.1:$(head -n 1 "$work/port-$mode")
done

# Uploads a function folder to the service of a mode; prints the small size's endpoint.
deploy() { deploy_function "$1" "$work/$(basename "$1")-$2.zip" "${base[$2]}" "$key"; }
write_bench_functions "$work"

# The start times the service of a mode logged for a function, after line $3.
starts_after() {
  tail -n "+$(($3 + 1))" "$work/log-$1" | sed -n "s/.*cold start $2 small .* in \([0-9.]*\)ms$/\1/p"
}

# One cold start: kills the function's instance, calls it, and appends the
# logged start and the whole call (ms) to the mode's figures.
cold_start() {
  local runtime=$1 mode=$2 url=$3 pid lines took
  curl -sS -o /dev/null "$url"
  pid=$(sed -n "s/.*cold start bench-$runtime small .*(process \([0-9]*\),.*/\1/p" "$work/log-$mode" | tail -n 1)
  kill -KILL "$pid"
  sleep 0.3
  lines=$(wc -l <"$work/log-$mode")
  took=$(curl -sS -o /dev/null -w '%{time_total}' "$url")
  sleep 0.05
  echo "$(starts_after "$mode" "bench-$runtime" "$lines" | tail -n 1) $(awk -v t="$took" 'BEGIN { print t * 1000 }')" \
    >>"$work/cold-$runtime-$mode"
}

echo "Cold start of one instance, $rounds alternating rounds (medians; ms)"
printf '  %-7s %-8s %14s %12s\n' runtime sandbox "instance start" "first call"
declare -A url
for runtime in python node go; do
  if ! command -v "${runtime/python/python3}" >/dev/null; then
    echo "  $runtime: skipped, not installed"
    continue
  fi
  for mode in "${modes[@]}"; do url[$runtime-$mode]=$(deploy "$work/bench-$runtime" "$mode"); done
  for round in $(seq 1 "$rounds"); do
    if ((round % 2)); then order=(on off); else order=(off on); fi
    for mode in "${order[@]}"; do cold_start "$runtime" "$mode" "${url[$runtime-$mode]}"; done
  done
  for mode in "${modes[@]}"; do
    printf '  %-7s %-8s %14.1f %12.1f\n' "$runtime" "$mode" "$(cut -d' ' -f1 "$work/cold-$runtime-$mode" | median)" \
      "$(cut -d' ' -f2 "$work/cold-$runtime-$mode" | median)"
  done
  printf '  %-7s %-8s %14.1f %12.1f\n' "$runtime" "adds" \
    "$(paste -d' ' "$work/cold-$runtime-on" "$work/cold-$runtime-off" | awk '{ print $1 - $3 }' | median)" \
    "$(paste -d' ' "$work/cold-$runtime-on" "$work/cold-$runtime-off" | awk '{ print $2 - $4 }' | median)"
done

echo "Extra Python instances started while one is warm (ms; medians of $rounds rounds)"
printf '  %-8s %-22s %8s %8s\n' sandbox "concurrent calls" median slowest
for mode in "${modes[@]}"; do
  for calls in 2 16; do
    : >"$work/extra-$mode-$calls"
    : >"$work/slowest-$mode-$calls"
    for _ in $(seq 1 "$rounds"); do
      # Every instance is killed, then one call leaves one warm.
      for pid in $(sed -n "s/.*cold start bench-python small .*(process \([0-9]*\),.*/\1/p" "$work/log-$mode"); do
        kill -KILL "$pid" 2>/dev/null || true
      done
      sleep 0.3
      curl -sS -o /dev/null "${url[python-$mode]}"
      lines=$(wc -l <"$work/log-$mode")
      callers=()
      for _ in $(seq 1 "$calls"); do
        curl -sS -o /dev/null "${url[python-$mode]}?sleep=0.3" &
        callers+=($!)
      done
      wait "${callers[@]}"
      starts_after "$mode" bench-python "$lines" >"$work/round"
      median <"$work/round" >>"$work/extra-$mode-$calls"
      sort -n "$work/round" | tail -n 1 >>"$work/slowest-$mode-$calls"
    done
    printf '  %-8s %-22s %8.1f %8.1f\n' "$mode" "$calls ($((calls - 1)) extra)" \
      "$(median <"$work/extra-$mode-$calls")" "$(median <"$work/slowest-$mode-$calls")"
  done
done

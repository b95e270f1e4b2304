#!/usr/bin/env bash
# gateway.sh - what the development service's gateway costs a function call,
# and how long workers take to start.
#
# Deploys a trivial Python function and, in alternating rounds on loopback,
# loads it with wrk through the gateway and at its worker directly (the
# yardstick): median latency of one connection, and calls per second with 16
# connections. Then measures cold starts of a Python, a Node.js and a Go
# function (the Go one once built): the worker is killed, the next call starts
# a new one; the service logs how long the start took.
#
# Usage: bench/gateway.sh [-n ROUNDS] [-d SECONDS] [-s SERVICE]
#
#   -s  the service to measure (default out/release/rirederud-devservice)
#   -n  alternating rounds of each measurement (default 5)
#   -d  seconds of load per wrk run (default 3)
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=devservice_common.sh
source "$repo/bench/devservice_common.sh"
rounds=5
seconds=3
service=$repo/out/release/rirederud-devservice
while getopts "n:d:s:" option; do
  case $option in
    n) rounds=$OPTARG ;;
    d) seconds=$OPTARG ;;
    s) service=$OPTARG ;;
    *) sed -n '2,/^set/{/^#/s/^# \{0,1\}//p}' "$0"; exit 2 ;;
  esac
done
for tool in wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "gateway.sh: $tool is required (scripts/install-deps)" >&2; exit 1; }
done
[ -x "$service" ] || { echo "gateway.sh: $service is not built" >&2; exit 1; }

work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf -- "$work"
}
trap cleanup EXIT

key=bench-key
RIREDERUD_DEVSERVICE_SEED_KEY="$key" "$service" --port 0 --state-dir "$work/state" >"$work/port" 2>"$work/log" &
service_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/port")
base=http://127.0.0.1:$port

# Uploads a function folder; prints the small size's endpoint.
deploy() { deploy_function "$1" "$work/$(basename "$1").zip" "$base" "$key"; }
write_bench_functions "$work"

python_url=$(deploy "$work/bench-python")
curl -sS -o /dev/null "$python_url"
worker_port=$(sed -n 's/.*cold start bench-python small .*port \([0-9]*\)).*/\1/p' "$work/log" | tail -n 1)
direct_url=http://127.0.0.1:$worker_port/

# wrk's median latency in microseconds and its calls per second.
load() {
  local connections=$1 url=$2
  wrk -t "$((connections > 1 ? 2 : 1))" -c "$connections" -d "${seconds}s" --latency "$url" | awk '
    $1 == "50%" { value = $2; unit = value; gsub(/[0-9.]/, "", unit); sub(/[a-z]+$/, "", value)
                  factor = unit == "us" ? 1 : unit == "ms" ? 1000 : 1000000; median = value * factor }
    $1 == "Requests/sec:" { rate = $2 }
    END { printf "%.0f %.0f\n", median, rate }'
}


echo "Warm calls of a trivial Python function, $rounds alternating rounds of ${seconds}s each"
for round in $(seq 1 "$rounds"); do
  load 1 "$python_url" >>"$work/gateway-1"
  load 1 "$direct_url" >>"$work/direct-1"
  load 16 "$python_url" >>"$work/gateway-16"
  load 16 "$direct_url" >>"$work/direct-16"
done
gateway_latency=$(cut -d' ' -f1 "$work/gateway-1" | median)
direct_latency=$(cut -d' ' -f1 "$work/direct-1" | median)
printf '  median latency, 1 connection:  gateway %6.0f us   worker directly %6.0f us   gateway adds %6.0f us\n' \
  "$gateway_latency" "$direct_latency" "$((${gateway_latency%.*} - ${direct_latency%.*}))"
printf '  calls/s, 1 connection:         gateway %6.0f      worker directly %6.0f\n' \
  "$(cut -d' ' -f2 "$work/gateway-1" | median)" "$(cut -d' ' -f2 "$work/direct-1" | median)"
printf '  calls/s, 16 connections:       gateway %6.0f      worker directly %6.0f\n' \
  "$(cut -d' ' -f2 "$work/gateway-16" | median)" "$(cut -d' ' -f2 "$work/direct-16" | median)"

echo "Cold starts (median of $rounds; the service's start time, then the whole first call)"
for runtime in python node go; do
  if ! command -v "${runtime/python/python3}" >/dev/null; then
    echo "  $runtime: skipped, not installed"
    continue
  fi
  url=$([ "$runtime" = python ] && echo "$python_url" || deploy "$work/bench-$runtime")
  : >"$work/first-$runtime"
  for round in $(seq 1 "$rounds"); do
    curl -sS -o /dev/null "$url"
    pid=$(sed -n "s/.*cold start bench-$runtime small .*(process \([0-9]*\),.*/\1/p" "$work/log" | tail -n 1)
    kill -KILL "$pid"
    sleep 0.3
    curl -sS -o /dev/null -w '%{time_total}\n' "$url" >>"$work/first-$runtime"
  done
  sleep 0.2
  start=$(sed -n "s/.*cold start bench-$runtime small .* in \([0-9.]*\)ms$/\1/p" "$work/log" | tail -n "$rounds" | median)
  first=$(awk '{ print $1 * 1000 }' "$work/first-$runtime" | median)
  printf '  %-6s worker start %6.1f ms   first call %6.1f ms\n' "$runtime" "$start" "$first"
done

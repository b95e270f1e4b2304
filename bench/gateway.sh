#!/usr/bin/env bash
# gateway.sh - what the development service's gateway costs a function call.
#
# Deploys a trivial Python and a trivial Go function (the Go one when go is
# installed) and, in alternating rounds on loopback whose order switches every
# round, loads each with wrk through the gateway and at its instance directly
# (the yardstick; its port is in the service's cold-start log line):
#
#   - calls per second with 16 connections, and the gateway's share of the
#     direct figure;
#   - the service's own CPU time (user + system) per call it proxied in those
#     runs;
#   - the median latency with 1 connection, and what the gateway adds (the
#     median of the paired differences);
#
# then the service's resident memory after nine calls that each answer just
# under 32 MiB. A warm-up load through the gateway comes first, so that the
# rounds compare warm instances. With 16 connections the gateway may start up to 16 instances
# of a function where the direct runs load one: the count it started is
# printed beside the figures.
#
# A wrk run with any socket error (connect, read, write, timeout) or any
# answer other than 2xx/3xx stops the benchmark with that run's errors: no
# figure is printed from such a run. Cold starts: bench/coldstart.sh.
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
ticks_per_second=$(getconf CLK_TCK)

write_bench_functions "$work"
runtimes=(python)
command -v go >/dev/null && runtimes+=(go)

# instance_port RUNTIME: the loopback port of the function's newest instance.
instance_port() {
  sed -n "s/.*cold start bench-$1 small .*port \([0-9]*\)).*/\1/p" "$work/log" | tail -n 1
}
# instances_started RUNTIME: how many instances the service started for it.
instances_started() { grep -c "cold start bench-$1 small " "$work/log" || true; }
service_cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$service_pid/stat"; }
service_rss_kb() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$service_pid/status"; }

# run_wrk NAME CONNECTIONS URL: one wrk run; prints its median latency in
# microseconds, its calls per second and the calls it completed, or stops
# the benchmark when the run had errors.
run_wrk() {
  local name=$1 connections=$2 url=$3 errors
  if ! wrk -t "$((connections > 1 ? 2 : 1))" -c "$connections" -d "${seconds}s" --latency "$url" \
    >"$work/wrk-out" 2>&1; then
    echo "gateway.sh: wrk failed in $name:" >&2
    cat "$work/wrk-out" >&2
    exit 1
  fi
  errors=$(grep -E '^ *(Socket errors|Non-2xx or 3xx responses):' "$work/wrk-out" || true)
  if [ -n "$errors" ]; then
    echo "gateway.sh: $name had errors, so no figure is printed from it:" >&2
    echo "$errors" >&2
    exit 1
  fi
  awk '
    $1 == "50%" { value = $2; unit = value; gsub(/[0-9.]/, "", unit); sub(/[a-z]+$/, "", value)
                  factor = unit == "us" ? 1 : unit == "ms" ? 1000 : 1000000; median = value * factor }
    $2 == "requests" && $3 == "in" { completed = $1 }
    $1 == "Requests/sec:" { rate = $2 }
    END { printf "%.0f %.0f %d\n", median, rate, completed }' "$work/wrk-out"
}

# gateway_run RUNTIME CONNECTIONS ROUND: a run through the gateway; with 16
# connections also records the service's CPU per completed call.
gateway_run() {
  local runtime=$1 connections=$2 round=$3 before after
  before=$(service_cpu_ticks)
  run_wrk "round $round, $runtime through the gateway, $connections connections" "$connections" \
    "${gateway_url[$runtime]}" >"$work/run"
  after=$(service_cpu_ticks)
  cat "$work/run" >>"$work/$runtime-gateway-$connections"
  if [ "$connections" -gt 1 ]; then
    awk -v ticks=$((after - before)) -v per_second="$ticks_per_second" \
      '{ printf "%.1f\n", ticks * 1000000 / per_second / $3 }' "$work/run" >>"$work/$runtime-cpu"
  fi
}
direct_run() {
  local runtime=$1 connections=$2 round=$3
  run_wrk "round $round, $runtime directly, $connections connections" "$connections" \
    "${direct_url[$runtime]}" >>"$work/$runtime-direct-$connections"
}

declare -A gateway_url direct_url
for runtime in "${runtimes[@]}"; do
  gateway_url[$runtime]=$(deploy_function "$work/bench-$runtime" "$work/bench-$runtime.zip" "$base" "$key")
  curl -sS -o /dev/null "${gateway_url[$runtime]}"
  direct_url[$runtime]=http://127.0.0.1:$(instance_port "$runtime")/
done

# The gateway starts instances as concurrent calls come; a load of 16
# connections first lets it start what it needs, so that the rounds measure
# warm calls as the direct runs do. Slow starts may time calls out here: they
# are shown, and no figure comes from this load.
for runtime in "${runtimes[@]}"; do
  wrk -t 2 -c 16 -d 2s "${gateway_url[$runtime]}" >"$work/warm-up" 2>&1 || true
  warm_up_errors=$(grep -E '^ *(Socket errors|Non-2xx or 3xx responses):' "$work/warm-up" || true)
  echo "Warm-up of $runtime, 16 connections: $(instances_started "$runtime") instances started${warm_up_errors:+, }${warm_up_errors# *}"
done

echo "Gateway against the instance directly: $rounds alternating rounds of ${seconds}s per run, medians"
for round in $(seq 1 "$rounds"); do
  for runtime in "${runtimes[@]}"; do
    for connections in 16 1; do
      if [ $((round % 2)) -eq 1 ]; then
        gateway_run "$runtime" "$connections" "$round"
        direct_run "$runtime" "$connections" "$round"
      else
        direct_run "$runtime" "$connections" "$round"
        gateway_run "$runtime" "$connections" "$round"
      fi
    done
  done
done

# figure RUNTIME NAME: the median of one measurement.
figure() {
  local runtime=$1
  case $2 in
    gateway-rate) cut -d' ' -f2 "$work/$runtime-gateway-16" | median ;;
    direct-rate) cut -d' ' -f2 "$work/$runtime-direct-16" | median ;;
    share) paste -d' ' "$work/$runtime-gateway-16" "$work/$runtime-direct-16" | awk '{ print $2 / $5 }' | median ;;
    cpu) median <"$work/$runtime-cpu" ;;
    gateway-latency) cut -d' ' -f1 "$work/$runtime-gateway-1" | awk '{ print $1 / 1000 }' | median ;;
    direct-latency) cut -d' ' -f1 "$work/$runtime-direct-1" | awk '{ print $1 / 1000 }' | median ;;
    added) paste -d' ' "$work/$runtime-gateway-1" "$work/$runtime-direct-1" |
      awk '{ print ($1 - $4) / 1000 }' | median ;;
  esac
}
row() {
  local label=$1 format=$2 name=$3 goal=$4 runtime values=()
  for runtime in python go; do
    if [ -f "$work/$runtime-gateway-16" ]; then
      # shellcheck disable=SC2059 # each row brings its own number format
      values+=("$(printf "$format" "$(figure "$runtime" "$name")")")
    else
      values+=("-")
    fi
  done
  printf '  %-42s %10s %10s   %s\n' "$label" "${values[0]}" "${values[1]}" "$goal"
}
printf '  %-42s %10s %10s   %s\n' "" python go goal
row "calls/s, 16 connections, gateway" '%.0f' gateway-rate ""
row "calls/s, 16 connections, directly" '%.0f' direct-rate ""
row "gateway / directly (median of rounds)" '%.2fx' share ">= 0.80x"
row "service CPU per proxied call" '%.0f us' cpu "<= 50 us"
row "median latency, 1 connection, gateway" '%.3f ms' gateway-latency ""
row "median latency, 1 connection, directly" '%.3f ms' direct-latency ""
row "gateway adds (median of paired rounds)" '%.3f ms' added "<= 0.15 ms"
printf '  %-42s %10s %10s   %s\n' "instances the gateway started" "$(instances_started python)" \
  "$([ -f "$work/go-gateway-16" ] && instances_started go || echo -)" "(the direct runs load one)"

# Just under the 32 MiB cap on a function's answer.
size=$((32 * 1024 * 1024 - 64 * 1024))
rss_before=$(service_rss_kb)
for call in $(seq 1 9); do
  answer=$(curl -sS -o /dev/null -w '%{http_code} %{size_download}' "${gateway_url[python]}?bytes=$size")
  if [ "$answer" != "200 $size" ]; then
    echo "gateway.sh: large call $call answered (status, bytes) $answer, not 200 $size" >&2
    exit 1
  fi
done
rss_after=$(service_rss_kb)
printf '  %-42s %10s %10s   %s\n' "service RSS after nine 32 MiB calls" \
  "$(awk -v kb="$rss_after" 'BEGIN { printf "%.0f MB", kb * 1024 / 1e6 }')" \
  "" "< 64 MB (before them: $(awk -v kb="$rss_before" 'BEGIN { printf "%.0f MB", kb * 1024 / 1e6 }'))"

#!/usr/bin/env bash
# Log-following benchmark: `skorra logs --follow` and `curl -N` read the same runtime log stream
# (BENCH_LOG_EVENTS "log" events, 1,000,000 by default, then "end") from a small local server,
# taking turns, median of BENCH_RUNS runs; both write to /dev/null.
#   flush mode: the server writes every event on its own, as the platform flushes each line.
#               Target: skorra's lines per second at least 0.9x curl's.
#   burst mode: the whole stream is handed to the socket at once; this shows the client's own
#               ceiling (decoding, local time, output) against a plain copy. No target.
# With strace installed, a burst-mode run of 20,000 events is traced too: every batch of lines
# leaves in one write, so no write ends inside a line.
set -euo pipefail
source "$(dirname "$0")/lib.bash"

build_bench_targets skorra
skorra=$bench_build/skorra
events=${BENCH_LOG_EVENTS:-1000000}

server_pid=""
make_scratch server_pid

# A linked directory for `logs`: the stream's path names its service and environment.
link_config "http://127.0.0.1:9"

start_server() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -f "$scratch/port"
  python3 "$bench_dir/sse_server.py" "$events" "$1" > "$scratch/port" &
  server_pid=$!
  wait_for_file "$scratch/port"
  port=$(cat "$scratch/port")
  api="http://127.0.0.1:$port"
  url="$api/v1/services/svc_bench/instances/env_bench/logs?follow=true&tail=200"
}

run_curl() { curl -sN -H 'Accept: text/event-stream' -H 'Authorization: Bearer bench-token' "$url" > /dev/null; }
run_skorra() {
  (cd "$scratch/work" && XDG_CONFIG_HOME="$scratch/config" SKORRA_API_URL="$api" TZ=UTC \
    "$skorra" logs --follow > /dev/null)
}

echo "logs: $events events per stream, $bench_runs runs; $(machine_note)"
for mode in flush burst; do
  start_server "$mode"
  # Every event arrives as one line.
  got=$(cd "$scratch/work" && XDG_CONFIG_HOME="$scratch/config" SKORRA_API_URL="$api" \
    "$skorra" logs --follow | wc -l)
  if [ "$got" -ne "$events" ]; then
    echo "  $mode: skorra printed $got lines instead of $events" >&2
    exit 1
  fi
  curl_t=() ours_t=()
  for i in $(seq "$bench_runs"); do
    curl_t+=("$(seconds_of run_curl)")
    ours_t+=("$(seconds_of run_skorra)")
  done
  c=$(median "${curl_t[@]}")
  o=$(median "${ours_t[@]}")
  c_rate=$(awk -v n="$events" -v t="$c" 'BEGIN { printf "%.0f", n / t }')
  o_rate=$(awk -v n="$events" -v t="$o" 'BEGIN { printf "%.0f", n / t }')
  r=$(ratio "$o_rate" "$c_rate")
  if [ "$mode" = flush ]; then
    note="target >= 0.9: $(verdict "$r >= 0.9")"
  else
    note="the client's ceiling against a plain copy; no target"
  fi
  printf '  %s mode: curl -N %s lines/s (%ss), skorra logs -f %s lines/s (%ss); ratio %s (%s)\n' \
    "$mode" "$c_rate" "$c" "$o_rate" "$o" "$r" "$note"
done

if command -v strace > /dev/null; then
  events=20000
  start_server burst
  (cd "$scratch/work" && XDG_CONFIG_HOME="$scratch/config" SKORRA_API_URL="$api" TZ=UTC \
    strace -qq -f -e trace=write -e signal=none -xx -s 1048576 -o "$scratch/trace" \
    "$skorra" logs --follow > /dev/null)
  python3 - "$scratch/trace" <<'PY'
import re, sys
writes = cut = 0
for line in open(sys.argv[1]):
    m = re.search(r'write\(1, "((?:\\x[0-9a-f]{2})*)"(?:\.\.\.)?, (\d+)\) = (-?\d+)', line)
    if not m:
        continue
    writes += 1
    if int(m.group(3)) != int(m.group(2)) or not m.group(1).endswith("\\x0a"):
        cut += 1
print(f"  strace, 20000 events: {writes} writes on standard output, {cut} of them end inside a line")
PY
fi

#!/usr/bin/env bash
# Tunnel benchmark: bytes per second through `skorra tunnel` against the WebSocket peer's own
# limit. The peer (tunnel_peer.py) is the platform's tunnel endpoint reduced to a byte source and
# sink; its own limit is what a WebSocket client that costs next to nothing moves when it talks
# to the peer directly. The same number of bytes (BENCH_TUNNEL_BYTES, 512 MiB by default) then
# travels through `skorra tunnel` from and to a plain TCP client, taking turns with the direct
# runs, median of BENCH_RUNS runs, in both directions. Meanwhile the tunnel holds
# BENCH_TUNNEL_IDLE (50) more connections open, each with its own WebSocket connection, on its
# one event-loop thread.
# Target: through the tunnel at least 0.8x the peer's own limit.
set -euo pipefail
source "$(dirname "$0")/lib.bash"

build_bench_targets skorra
skorra=$bench_build/skorra
bytes=${BENCH_TUNNEL_BYTES:-536870912}
py=/usr/bin/python3
[ -x "$py" ] || py=python3

idle=${BENCH_TUNNEL_IDLE:-50}
peer_pid="" tunnel_pid="" hold_pid=""
make_scratch hold_pid tunnel_pid peer_pid

"$py" "$bench_dir/tunnel_peer.py" "$bytes" > "$scratch/port" &
peer_pid=$!
wait_for_file "$scratch/port"
peer_port=$(cat "$scratch/port")
link_config "http://127.0.0.1:$peer_port"

# One tunnel per direction: the remote port tells the peer which way the bytes go.
start_tunnel() {
  local remote=$1
  local_port=$(free_port)
  (cd "$scratch/work" && XDG_CONFIG_HOME="$scratch/config" exec "$skorra" tunnel "$remote" \
    --local "$local_port" > "$scratch/tunnel.out" 2> "$scratch/tunnel.err") &
  tunnel_pid=$!
  for _ in $(seq 1 100); do
    grep -q Forwarding "$scratch/tunnel.out" 2>/dev/null && return
    sleep 0.05
  done
  echo "tunnel did not start: $(cat "$scratch/tunnel.err")" >&2
  exit 1
}

# Opens the idle connections and waits until the peer has all their WebSocket connections.
hold_idle() {
  mkfifo "$scratch/hold.in"
  "$py" "$bench_dir/tunnel_client.py" hold "$idle" "$local_port" < "$scratch/hold.in" \
    > "$scratch/hold.out" &
  hold_pid=$!
  exec 3> "$scratch/hold.in"
  for _ in $(seq 1 200); do
    [ "$(curl -s "http://127.0.0.1:$peer_port/open")" -ge "$idle" ] 2>/dev/null && return
    sleep 0.05
  done
  echo "the idle connections did not open: $(cat "$scratch/tunnel.err")" >&2
  exit 1
}

release_idle() {
  exec 3>&-
  wait "$hold_pid" || true
  hold_pid=""
  rm -f "$scratch/hold.in"
}

stop_tunnel() {
  kill -INT "$tunnel_pid"
  wait "$tunnel_pid" || true
  tunnel_pid=""
}

mib=$(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1048576 }')
echo "tunnel: $mib MiB per run, $bench_runs runs, $idle idle connections held open; $(machine_note)"
status=0
for direction in down up; do
  remote=1
  [ "$direction" = up ] && remote=2
  start_tunnel "$remote"
  hold_idle
  direct_t=() tunnel_t=()
  for i in $(seq "$bench_runs"); do
    direct_t+=("$("$py" "$bench_dir/tunnel_client.py" direct "$direction" "$peer_port" "$bytes")")
    tunnel_t+=("$("$py" "$bench_dir/tunnel_client.py" tcp "$direction" "$local_port" "$bytes")")
  done
  release_idle
  stop_tunnel
  d=$(median "${direct_t[@]}")
  t=$(median "${tunnel_t[@]}")
  d_rate=$(awk -v b="$bytes" -v s="$d" 'BEGIN { printf "%.0f", b / s / 1048576 }')
  t_rate=$(awk -v b="$bytes" -v s="$t" 'BEGIN { printf "%.0f", b / s / 1048576 }')
  r=$(ratio "$d" "$t")
  v=$(verdict "$r >= 0.8")
  [ "$v" = met ] || status=1
  label="peer to local"
  [ "$direction" = up ] && label="local to peer"
  printf '  %s: peer direct %s MiB/s (%ss), through skorra tunnel %s MiB/s (%ss); ratio %s (target >= 0.8: %s)\n' \
    "$label" "$d_rate" "$d" "$t_rate" "$t" "$r" "$v"
done
exit "$status"

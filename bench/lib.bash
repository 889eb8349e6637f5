# Helpers shared by the benchmark scripts (sourced, not run on its own).

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(dirname "$bench_dir")
bench_out=$bench_dir/out
bench_build=$repo_root/build-bench
bench_runs=${BENCH_RUNS:-5}
mkdir -p "$bench_out"

# Configures and builds the benchmark drivers in their own optimised build tree.
build_bench_targets() {
  cmake -S "$repo_root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSKORRA_BENCH=ON -DSKORRA_TESTS=OFF >/dev/null
  cmake --build "$bench_build" --target "$@" >/dev/null
}

# Median of the numbers given as arguments.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Wall-clock seconds of a command (its output is the caller's business).
seconds_of() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

# ratio A B: A / B with three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", a / b }'; }

# verdict CONDITION-EXPRESSION (awk): "met" or "MISSED".
verdict() { awk "BEGIN { print (($1) ? \"met\" : \"MISSED\") }"; }

# make_scratch [VAR...]: a scratch folder in $scratch, removed at exit; first the background
# process whose id each named variable holds at that moment is ended.
make_scratch() {
  scratch=$(mktemp -d)
  scratch_pid_vars=("$@")
  trap remove_scratch EXIT
}
remove_scratch() {
  local var
  for var in "${scratch_pid_vars[@]}"; do
    if [ -n "${!var:-}" ]; then kill "${!var}" 2>/dev/null || true; fi
  done
  rm -rf "$scratch"
}

# start_emulator LOG [ARGS...]: the local platform emulator on a free port, its output in LOG,
# ready for requests; sets emu_pid and api (its base URL).
start_emulator() {
  local log=$1 port
  shift
  port=$(free_port)
  /usr/bin/python3 "$repo_root/tests/platform/emulator.py" --port "$port" "$@" > "$log" 2>&1 &
  emu_pid=$!
  api="http://127.0.0.1:$port"
  for _ in $(seq 1 100); do
    curl -s -o /dev/null "$api/v1/me" && return
    sleep 0.1
  done
  echo "the emulator did not start: $(cat "$log")" >&2
  exit 1
}

# link_config API_URL: a configuration in $scratch/config with $scratch/work linked to the
# service "web" of a project, as `skorra link` leaves it.
link_config() {
  mkdir -p "$scratch/config/skorra" "$scratch/work"
  cat > "$scratch/config/skorra/config.json" <<EOF
{"api_url": "$1", "token": "bench-token", "links": {"$scratch/work": {
  "project_id": "prj_bench", "project_name": "bench", "environment_id": "env_bench",
  "environment": "production", "service_id": "svc_bench", "service": "web"}}}
EOF
}

# wait_for_file FILE: waits up to a minute for FILE to have something in it (a server's port).
wait_for_file() {
  for _ in $(seq 1 600); do
    [ -s "$1" ] && return
    sleep 0.1
  done
}

# A TCP port on 127.0.0.1 that nothing listens on.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# bench_tree KIND: the path of the generated KIND tree under $bench_out, made again only when its
# generator or the ignore file changed.
bench_tree() {
  local tree=$bench_out/$1-tree want
  want=$(cat "$bench_dir/make_tree.py" "$bench_dir/ignore100.txt" | sha256sum | cut -d' ' -f1)
  if [ "$(cat "$tree.stamp" 2>/dev/null)" != "$want" ]; then
    rm -rf "$tree"
    python3 "$bench_dir/make_tree.py" "$1" "$tree" >&2
    echo "$want" > "$tree.stamp"
  fi
  echo "$tree"
}

machine_note() {
  echo "machine: $(nproc) hardware threads; load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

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

machine_note() {
  echo "machine: $(nproc) hardware threads; load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

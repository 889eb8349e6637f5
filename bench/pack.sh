#!/usr/bin/env bash
# Packing benchmark: a 200 MB tree of 20,000 files (source-like text and incompressible binary
# files) with a 100-line .gitignore, packed by skorra's packer, by `tar -cf - | gzip -6` and by
# `tar -I 'pigz -6'`, taking turns, median of BENCH_RUNS runs (5 by default).
# Targets: at least 6x faster than tar | gzip -6 on 8 cores, no slower than pigz, archive within
# 1% of gzip -6, peak memory below the archive size plus 64 MB.
set -euo pipefail
source "$(dirname "$0")/lib.bash"

build_bench_targets pack_bench
packer=$bench_build/bench/pack_bench

tree=$(bench_tree pack)
tree_bytes=$(du -sb --apparent-size "$tree" | cut -f1)
tree_files=$(find "$tree" -type f | wc -l)

# Everything reads from the page cache.
tar -cf - -C "$tree" . | cat > /dev/null

# timed NAME COMMAND...: wall seconds, CPU seconds and peak memory (KB) of one run.
timed() {
  local name=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$bench_out/time.txt" "$@" 2>/dev/null
  read -r wall user sys peak < "$bench_out/time.txt"
  printf '  run %-6s %6s s wall %7s s CPU\n' "$name" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >&2
}

ours_t=() ours_m=() gzip_t=() pigz_t=()
for i in $(seq "$bench_runs"); do
  timed ours "$packer" "$tree" "$bench_out/ours.tgz"
  ours_t+=("$wall"); ours_m+=("$peak")
  timed gzip sh -c "tar -cf - -C '$tree' . | gzip -6 > '$bench_out/gzip.tgz'"
  gzip_t+=("$wall")
  timed pigz tar -I 'pigz -6' -cf "$bench_out/pigz.tgz" -C "$tree" .
  pigz_t+=("$wall")
done
gzip -t "$bench_out/ours.tgz"

ours=$(median "${ours_t[@]}")
gz=$(median "${gzip_t[@]}")
pz=$(median "${pigz_t[@]}")
peak_kb=$(median "${ours_m[@]}")
ours_size=$(stat -c %s "$bench_out/ours.tgz")
gzip_size=$(stat -c %s "$bench_out/gzip.tgz")
pigz_size=$(stat -c %s "$bench_out/pigz.tgz")
budget_kb=$(( ours_size / 1024 + 64 * 1024 ))

vs_gzip=$(ratio "$gz" "$ours")
vs_pigz=$(ratio "$pz" "$ours")
size_ratio=$(ratio "$ours_size" "$gzip_size")

echo "pack: $tree_files files, $(( tree_bytes / 1000000 )) MB, $bench_runs runs; $(machine_note)"
printf '  %-22s %8s s  %12s bytes\n' "skorra packer" "$ours" "$ours_size"
printf '  %-22s %8s s  %12s bytes\n' "tar | gzip -6" "$gz" "$gzip_size"
printf '  %-22s %8s s  %12s bytes\n' "tar -I 'pigz -6'" "$pz" "$pigz_size"
echo "  speed vs gzip -6: ${vs_gzip}x (target >= 6: $(verdict "$vs_gzip >= 6"))"
echo "  speed vs pigz -6: ${vs_pigz}x (target >= 1: $(verdict "$vs_pigz >= 1"))"
echo "  size vs gzip -6:  ${size_ratio} (target <= 1.01: $(verdict "$size_ratio <= 1.01"))"
echo "  peak memory: $(( peak_kb / 1024 )) MB; archive + 64 MB = $(( budget_kb / 1024 )) MB" \
  "($(verdict "$peak_kb < $budget_kb"))"

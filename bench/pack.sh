#!/usr/bin/env bash
# Packing benchmark: the whole `skorra up --detach` of a 200 MB tree of 20,000 files (source-like
# text, binary files of random bytes, some of them repeating within deflate's window, a 100-line
# .gitignore) against the local platform emulator, side by side with `tar -cf - . | pigz -6` and
# `tar -cf - . | gzip -6` writing a file, taking turns, median of BENCH_RUNS runs (5 by default).
# The emulator streams the upload into a file unread, so the run measures the client: start,
# packing, upload and the answer. The packer alone (pack_bench) is timed too, to show what the
# upload adds.
# Targets: `up` at most 0.8x the time of tar | pigz -6 and at least 8x faster than tar | gzip -6,
# archive within 1% of gzip -6, peak memory of `up` at most the archive size plus 48 MB. tar
# writes the files in the order the directory lists them and skorra in name order (identical
# files side by side), so the archive is also set against gzip -6 of its own tar stream.
set -euo pipefail
source "$(dirname "$0")/lib.bash"

build_bench_targets skorra pack_bench
skorra=$bench_build/skorra
packer=$bench_build/bench/pack_bench

tree=$(bench_tree pack)
tree_bytes=$(du -sb --apparent-size "$tree" | cut -f1)
tree_files=$(find "$tree" -type f | wc -l)

emu_pid=""
make_scratch emu_pid
mkdir -p "$scratch/uploads" "$scratch/work"
start_emulator "$scratch/emulator.log" --upload-dir "$scratch/uploads"

# A user, a project with a service, and a directory linked to it, as a user sets them up.
export XDG_CONFIG_HOME="$scratch/config" SKORRA_API_URL="$api" SKORRA_NO_BROWSER=1
(
  cd "$scratch/work"
  printf 'bench@example.com\nbench-password\nbench-password\nBench\n' |
    "$skorra" login --signup --bootstrap-token bootstrap-secret
  "$skorra" init --name bench
  "$skorra" service create web
  "$skorra" service link web
) > "$scratch/setup.log" 2>&1 || { cat "$scratch/setup.log" >&2; exit 1; }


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

loads=() up_t=() up_m=() pack_t=() gzip_t=() pigz_t=()
for i in $(seq "$bench_runs"); do
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  rm -f "$scratch"/uploads/*
  timed up sh -c "cd '$scratch/work' && exec '$skorra' up --detach --path '$tree' 2> '$scratch/up.err'"
  up_t+=("$wall"); up_m+=("$peak")
  timed pack "$packer" "$tree" "$bench_out/ours.tgz"
  pack_t+=("$wall")
  timed pigz sh -c "tar -cf - -C '$tree' . | pigz -6 > '$bench_out/pigz.tgz'"
  pigz_t+=("$wall")
  timed gzip sh -c "tar -cf - -C '$tree' . | gzip -6 > '$bench_out/gzip.tgz'"
  gzip_t+=("$wall")
done

uploaded=$(ls "$scratch"/uploads/*)
gzip -t "$uploaded"
cmp -s "$uploaded" "$bench_out/ours.tgz" || { echo "the upload differs from the packer's archive" >&2; exit 1; }
packed_files=$(grep -o 'Uploading [0-9]* files' "$scratch/up.err" | cut -d' ' -f2)

up_s=$(median "${up_t[@]}")
pack_s=$(median "${pack_t[@]}")
gz=$(median "${gzip_t[@]}")
pz=$(median "${pigz_t[@]}")
peak_kb=$(median "${up_m[@]}")
ours_size=$(stat -c %s "$uploaded")
gzip_size=$(stat -c %s "$bench_out/gzip.tgz")
same_size=$(gzip -dc "$uploaded" | gzip -6 | wc -c)
pigz_size=$(stat -c %s "$bench_out/pigz.tgz")
budget_kb=$(( ours_size / 1024 + 48 * 1024 ))

vs_pigz=$(ratio "$up_s" "$pz")
vs_gzip=$(ratio "$gz" "$up_s")
size_ratio=$(ratio "$ours_size" "$gzip_size")
same_ratio=$(ratio "$ours_size" "$same_size")

echo "pack: $tree_files files ($packed_files packed), $(( tree_bytes / 1000000 )) MB, $bench_runs runs;" \
  "$(machine_note); 1-minute load at each run: ${loads[*]}"
printf '  %-26s %8s s  %12s bytes\n' "skorra up --detach" "$up_s" "$ours_size"
printf '  %-26s %8s s\n' "skorra packer alone" "$pack_s"
printf '  %-26s %8s s  %12s bytes\n' "tar -cf - . | pigz -6" "$pz" "$pigz_size"
printf '  %-26s %8s s  %12s bytes\n' "tar -cf - . | gzip -6" "$gz" "$gzip_size"
echo "  time vs pigz -6:  ${vs_pigz}x (target <= 0.8: $(verdict "$vs_pigz <= 0.8"))"
echo "  speed vs gzip -6: ${vs_gzip}x (target >= 8: $(verdict "$vs_gzip >= 8"))"
echo "  size vs gzip -6:  ${size_ratio} (target <= 1.01: $(verdict "$size_ratio <= 1.01"))"
echo "  size vs gzip -6 of the same tar stream ($same_size bytes): ${same_ratio}" \
  "(target <= 1.01: $(verdict "$same_ratio <= 1.01"))"
echo "  peak memory of up: $(( peak_kb / 1024 )) MB; archive + 48 MB = $(( budget_kb / 1024 )) MB" \
  "($(verdict "$peak_kb <= $budget_kb"))"

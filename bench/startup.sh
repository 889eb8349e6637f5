#!/usr/bin/env bash
# Start-up benchmark: `skorra --version` and `skorra status` (configuration read, no network)
# against `curl --version`, which loads the same HTTP library. Each measurement times a batch of
# BENCH_STARTS invocations (200 by default); median of BENCH_RUNS batches, taken in turns.
# Target: both within 1.2x of curl.
set -euo pipefail
source "$(dirname "$0")/lib.bash"

build_bench_targets skorra
skorra=$bench_build/skorra
starts=${BENCH_STARTS:-200}

make_scratch
link_config "http://127.0.0.1:9"

batch() {
  local i
  for ((i = 0; i < starts; i++)); do "$@" > /dev/null; done
}
status_batch() {
  local i
  for ((i = 0; i < starts; i++)); do
    (cd "$scratch/work" && XDG_CONFIG_HOME="$scratch/config" exec "$skorra" status > /dev/null)
  done
}
curl_sub_batch() {
  local i
  for ((i = 0; i < starts; i++)); do (cd "$scratch/work" && exec curl --version > /dev/null); done
}

(cd "$scratch/work" && XDG_CONFIG_HOME="$scratch/config" "$skorra" status > /dev/null)
echo "startup: $starts starts per batch, $bench_runs batches; $(machine_note)"
curl_t=() curl_sub_t=() version_t=() status_t=()
for ((r = 0; r < bench_runs; r++)); do
  curl_t+=("$(seconds_of batch curl --version)")
  version_t+=("$(seconds_of batch "$skorra" --version)")
  curl_sub_t+=("$(seconds_of curl_sub_batch)")
  status_t+=("$(seconds_of status_batch)")
done
c=$(median "${curl_t[@]}")
cs=$(median "${curl_sub_t[@]}")
v=$(median "${version_t[@]}")
s=$(median "${status_t[@]}")
per() { awk -v t="$1" -v n="$starts" 'BEGIN { printf "%8.2f", t * 1000 / n }'; }
rv=$(ratio "$v" "$c")
# status runs from the linked directory in a subshell; it is compared with curl started the same way.
rs=$(ratio "$s" "$cs")
echo "  curl --version   $(per "$c") ms per start"
echo "  skorra --version $(per "$v") ms per start  ratio $rv (target <= 1.2: $(verdict "$rv <= 1.2"))"
echo "  skorra status    $(per "$s") ms per start  ratio $rs against curl started alike $(per "$cs") ms (target <= 1.2: $(verdict "$rs <= 1.2"))"

#!/usr/bin/env bash
# One-request benchmark: `skorra whoami` against the emulator and `curl` sending the same
# request (GET /v1/me with the same token). Each measurement times a batch of BENCH_REQUESTS
# invocations (100 by default); median of BENCH_RUNS batches, taken in turns.
# Target: skorra within 1.2x of curl.
set -euo pipefail
source "$(dirname "$0")/lib.bash"

build_bench_targets skorra
skorra=$bench_build/skorra
requests=${BENCH_REQUESTS:-100}

emu_pid=""
make_scratch emu_pid

start_emulator /dev/null

export XDG_CONFIG_HOME="$scratch/config" SKORRA_API_URL="$api"
printf 'bench@example.com\nbench-password\nbench-password\nBench\n' |
  "$skorra" login --signup --bootstrap-token bootstrap-secret > /dev/null
token=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' \
  "$scratch/config/skorra/config.json")

skorra_batch() {
  local i
  for ((i = 0; i < requests; i++)); do "$skorra" whoami > /dev/null; done
}
curl_batch() {
  local i
  for ((i = 0; i < requests; i++)); do
    curl -sf -H "Authorization: Bearer $token" -H "User-Agent: skorra-cli/0" "$api/v1/me" > /dev/null
  done
}

skorra_batch  # warm up (and fail early if the request fails)
echo "request: $requests requests per batch, $bench_runs batches; $(machine_note)"
curl_t=() skorra_t=()
for ((r = 0; r < bench_runs; r++)); do
  curl_t+=("$(seconds_of curl_batch)")
  skorra_t+=("$(seconds_of skorra_batch)")
done
c=$(median "${curl_t[@]}")
s=$(median "${skorra_t[@]}")
rs=$(ratio "$s" "$c")
printf '  curl          %8.2f ms per request\n' "$(awk -v t="$c" -v n="$requests" 'BEGIN{print t*1000/n}')"
printf '  skorra whoami %8.2f ms per request  ratio %s (target <= 1.2: %s)\n' \
  "$(awk -v t="$s" -v n="$requests" 'BEGIN{print t*1000/n}')" "$rs" "$(verdict "$rs <= 1.2")"

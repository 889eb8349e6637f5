#!/usr/bin/env bash
# Ignore-matching benchmark: a git work tree of 100,000 files (some under names that ignore
# files list) with the 100-line .gitignore. Measured side by side, median of BENCH_RUNS runs:
#   git ls-files --others --ignored --exclude-standard   (walks the tree and matches)
#   glob_bench list   the 100,000 file paths, each decided on its own against all lines
#   glob_bench walk   the packer's walk of the same tree, printing what git prints
# Target: deciding the 100,000 paths faster than git.
set -euo pipefail
source "$(dirname "$0")/lib.bash"

build_bench_targets glob_bench
matcher=$bench_build/bench/glob_bench

tree=$(bench_tree glob)
git -C "$tree" init -q .
paths=$bench_out/glob-paths.txt
(cd "$tree" && find . -path ./.git -prune -o -type f -printf '%P\n') > "$paths"
path_count=$(wc -l < "$paths")

find "$tree" -path "$tree/.git" -prune -o -print > /dev/null  # warm the caches

git_t=() list_t=() walk_t=()
for i in $(seq "$bench_runs"); do
  git_t+=("$(seconds_of sh -c "cd '$tree' && git ls-files --others --ignored --exclude-standard > '$bench_out/git-ignored.txt'")")
  list_t+=("$(seconds_of sh -c "'$matcher' list '$bench_dir/ignore100.txt' '$paths' > '$bench_out/ours-list.txt' 2>/dev/null")")
  walk_t+=("$(seconds_of sh -c "'$matcher' walk '$tree' > '$bench_out/ours-walk.txt' 2>/dev/null")")
done

# Same decisions as git on this tree? (git never reports its own .git directory.)
sort "$bench_out/git-ignored.txt" > "$bench_out/git-sorted.txt"
grep -v '^\.git/' "$bench_out/ours-walk.txt" | sort > "$bench_out/ours-sorted.txt"
differ=$(comm -3 "$bench_out/git-sorted.txt" "$bench_out/ours-sorted.txt" | wc -l)

g=$(median "${git_t[@]}")
l=$(median "${list_t[@]}")
w=$(median "${walk_t[@]}")
echo "glob: $path_count paths, 100 lines, $bench_runs runs; $(machine_note)"
printf '  %-44s %8s s  %6s ignored\n' "git ls-files --others --ignored" "$g" "$(wc -l < "$bench_out/git-ignored.txt")"
printf '  %-44s %8s s  %6s excluded\n' "skorra matcher, every path on its own" "$l" "$(wc -l < "$bench_out/ours-list.txt")"
printf '  %-44s %8s s  %6s excluded\n' "skorra matcher, walking the tree like git" "$w" "$(wc -l < "$bench_out/ours-sorted.txt")"
echo "  files git and the walk disagree on: $differ"
echo "  paths vs git: $(ratio "$g" "$l")x faster (target > 1: $(verdict "$g > $l"))"
echo "  walk vs git:  $(ratio "$g" "$w")x faster"

#!/usr/bin/env bash
# Measures the quillomar tool on a client file of N generated clients (default 1,000,000, about
# 419 MB) beside xmllint's streaming check of the same file: each command's wall time and peak
# memory, the median of three runs (and their spread), pinned to one CPU, with its ratio to xmllint's
# time and to the file's size, and the goal it is held to.
#
#   bench/tool_bench.sh                    # 1,000,000 clients; a few minutes
#   bench/tool_bench.sh 100000             # a quicker trial
#   QUILLOMAR_TOOL_BENCH_CPU=3 bench/tool_bench.sh
#
# The file and the copies that edits change live in a temporary folder (QUILLOMAR_TOOL_BENCH_DIR,
# default under /tmp), removed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rows="${1:-1000000}"
cpu="${QUILLOMAR_TOOL_BENCH_CPU:-2}"
"$root/scripts/deps.sh"
build="${QUILLOMAR_BENCH_BUILD_DIR:-$root/build-bench}"
cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DQUILLOMAR_WERROR=OFF \
      -DQUILLOMAR_BUILD_BENCH=ON -DQUILLOMAR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target quillomar_tool >"$build/tool_bench_build.log" 2>&1 ||
  { tail -n 40 "$build/tool_bench_build.log"; exit 1; }
tool="$build/tools/quillomar"
work="$(mktemp -d "${QUILLOMAR_TOOL_BENCH_DIR:-/tmp}/quillomar_tool_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

file="$work/clients.xml"
"$tool" generate "$rows" >"$file"
size=$(stat -c %s "$file")
last=$(printf 'C%07d' $((rows - 1)))
mid=$(printf 'C%07d' $((rows / 2)))
add_args=(--clientid N1 --clientname "Li Wei" --clientsex m --clientage 34 --clientdef regular
          --clienttel 555-0100 --clientlog 2024-03-01T09:30:00 --clientlei none --clientbooknum 0
          --clientmoney 0 --clientdely 0)
script="$work/changes.txt"
for ((k = 0; k < 1000; k++)); do printf 'set C%07d clientmoney=%d\n' $((k * (rows / 1000))) "$k"; done >"$script"

# run NAME PREPARE COMMAND...: three runs, each after PREPARE; prints "seconds kilobytes" per run.
measure() {
  local prepare="$1"; shift
  for _ in 1 2 3; do
    eval "$prepare"
    /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$cpu" "$@" >/dev/null 2>"$work/err" ||
      { cat "$work/err" >&2; exit 1; }
    cat "$work/time"
  done
}
# median and spread of column 1 (seconds) and the largest of column 2 (kB)
summary() { sort -n | awk '{t[NR]=$1; if ($2>m) m=$2} END {printf "%.2f %.2f %.2f %d\n", t[2], t[1], t[3], m}'; }

printf 'file: %d clients, %d bytes; pinned to CPU %s; median of 3 (min-max)\n\n' "$rows" "$size" "$cpu"
read -r base base_lo base_hi base_kb < <(measure : xmllint --stream --noout "$file" | summary)
printf '%-28s %7s %15s %10s %8s %7s %10s  %s\n' command seconds "min-max" "peak MiB" "x xmllint" goal "x file" "memory goal"
printf '%-28s %7.2f %15s %10.1f\n' "xmllint --stream --noout" "$base" "$base_lo-$base_hi" "$(awk -v k="$base_kb" 'BEGIN {print k / 1024}')"
copy="cp $file $work/edit.xml"
declare -A median
row() {
  local name="$1" goal="$2" prepare="$3"; shift 3
  read -r t lo hi kb < <(measure "$prepare" "$@" | summary)
  median[$name]=$t
  awk -v n="$name" -v t="$t" -v lo="$lo" -v hi="$hi" -v kb="$kb" -v b="$base" -v g="$goal" -v s="$size" \
    'BEGIN {printf "%-28s %7.2f %15s %10.1f %8.2fx %6.1fx %9.2fx  1.5x\n", n, t, lo "-" hi, kb/1024, t/b, g, kb*1024/s}'
}
row "check" 0.3 : "$tool" check "$file"
row "find (last client)" 0.3 : "$tool" find "$file" "$last"
row "list --limit 5" 0.3 : "$tool" list "$file" --limit 5
row "stats" 1 : "$tool" stats "$file"
row "set (middle client)" 0.5 "$copy" "$tool" set "$work/edit.xml" "$mid" clientmoney=7
row "add" 0.5 "$copy" "$tool" add "$work/edit.xml" "${add_args[@]}"
row "remove (middle client)" 0.5 "$copy" "$tool" remove "$work/edit.xml" "$mid"
row "edit (1000 sets)" 0.6 "$copy" "$tool" edit "$work/edit.xml" --script "$script"
awk -v e="${median[edit (1000 sets)]}" -v s="${median[set (middle client)]}" \
  'BEGIN {printf "\nedit of 1000 changes / one set: %.2fx (goal 1.2x)\n", e / s}'

#!/usr/bin/env bash
# Line coverage of the readers reached by the fuzz targets' corpora (llvm-cov).
# Usage: scripts/fuzz-coverage.sh [corpus-root=build-fuzz/corpus] [build-dir=build-fuzz-cov]
# Builds the targets with clang's source-based coverage, runs every target once over its seeds and its
# corpus (no fuzzing), and prints the line coverage of each reader file, per target and in union.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" llvm-14
corpora=${1:-$root/build-fuzz/corpus}
build=${2:-$root/build-fuzz-cov}
profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
cov=$(command -v llvm-cov-14 || command -v llvm-cov)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUILLOMAR_BUILD_FUZZ=ON \
  -DQUILLOMAR_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" >/dev/null
cmake --build "$build" --target fuzz_all -j"${QUILLOMAR_JOBS:-$(nproc)}" >/dev/null
readers=("$root"/framework_contract/xml/*.cpp "$root"/framework_contract/xml/schema/*.cpp
         "$root"/framework_contract/data/xml_data_reader.cpp "$root"/framework_contract/data/data_set_schema.cpp
         "$root"/framework_contract/data/data_set_record.cpp "$root"/framework_contract/data/merge.cpp
         "$root"/framework_contract/serialization/*.cpp "$root"/typed_dataset/quillomar.cpp)
profiles=()
objects=()
for target in "$build"/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  dirs=()
  [ -d "$root/tests/fuzz/seeds/$name" ] && dirs+=("$root/tests/fuzz/seeds/$name")
  [ -d "$corpora/$name" ] && dirs+=("$corpora/$name")
  [ ${#dirs[@]} -gt 0 ] || continue
  LLVM_PROFILE_FILE="$build/$name.profraw" "$target" -runs=0 -rss_limit_mb=4096 "${dirs[@]}" >/dev/null 2>&1 || true
  "$profdata" merge -sparse "$build/$name.profraw" -o "$build/$name.profdata"
  echo "== $name"
  "$cov" report "$target" -instr-profile="$build/$name.profdata" "${readers[@]}" | awk 'NR>2 && $1 != "TOTAL" && NF > 9 {printf "  %-60s %s\n", $1, $10} $1=="TOTAL"{print "  all reader files (lines)", $10}'
  profiles+=("$build/$name.profraw")
  objects+=(-object "$target")
done
"$profdata" merge -sparse "${profiles[@]}" -o "$build/all.profdata"
echo "== all targets together"
"$cov" report "${objects[@]:1}" -instr-profile="$build/all.profdata" "${readers[@]}" |
  awk 'NR>2 && NF > 9 {printf "  %-60s %s\n", $1, $10}'

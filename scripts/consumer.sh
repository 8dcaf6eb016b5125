#!/usr/bin/env bash
# Installs the library into temporary prefixes, as a static and as a shared library, and uses each
# installed package from outside, as an application would:
#   - every installed header compiles on its own, with only <prefix>/include on the include path;
#   - examples/consumer builds and runs through CMake (find_package(Quillomar CONFIG)) and through
#     pkg-config;
#   - the shared library has its versioned SONAME and exports the public API and no internal symbol.
# Usage: scripts/consumer.sh [static-build-dir]   (default: fresh builds in a temporary folder)
# Environment: QUILLOMAR_JOBS (parallel jobs, default: the number of cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=${QUILLOMAR_JOBS:-$(nproc)}
cxx=${CXX:-c++}

# build_and_install NAME BUILD-DIR CMAKE-ARGS...: the library (and, for the static one, the tool).
build_and_install() {
  local name=$1 build=$2
  shift 2
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOMAR_BUILD_TESTS=OFF \
        -DQUILLOMAR_BUILD_EXAMPLES=OFF "$@" >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  cmake --install "$build" --prefix "$work/$name" >/dev/null
}

# check_headers PREFIX: each installed header is a complete translation unit of its own.
check_headers() {
  local prefix=$1 count=0
  while IFS= read -r header; do
    printf '#include <%s>\n' "$header" >"$work/header.cpp"
    "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" "$work/header.cpp" ||
      { echo "installed header does not compile on its own: $header"; exit 1; }
    count=$((count + 1))
  done < <(cd "$prefix/include" && find quillomar -name '*.h' | sort)
  echo "ok: $count installed headers compile on their own"
  for internal in internal.h key_index.h column_storage.h xml_data_reader.h xml_chars.h; do
    if [ -n "$(find "$prefix/include" -name "$internal")" ]; then
      echo "an internal header is installed: $internal"
      exit 1
    fi
  done
}

# run_consumers NAME: examples/consumer through find_package, then through pkg-config.
run_consumers() {
  local name=$1 prefix=$work/$1 pc_dir
  echo "== $name: consumer through find_package(Quillomar CONFIG)"
  cmake -S "$root/examples/consumer" -B "$work/consumer-$name" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/consumer-$name" -j"$jobs" >/dev/null
  (cd "$work" && "$work/consumer-$name/consumer")

  echo "== $name: consumer through pkg-config"
  pc_dir=$(dirname "$(find "$prefix" -name quillomar.pc | head -n 1)")
  # shellcheck disable=SC2046
  "$cxx" -std=c++20 "$root/examples/consumer/main.cpp" -o "$work/consumer-pc-$name" \
    $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs quillomar)
  (cd "$work" && LD_LIBRARY_PATH="$pc_dir/.." "$work/consumer-pc-$name")
}

echo "== static library: build and install"
build_and_install static "${1:-$work/build-static}" -DBUILD_SHARED_LIBS=OFF
[ -x "$work/static/bin/quillomar" ] || { echo "the quillomar program is not installed"; exit 1; }
check_headers "$work/static"
run_consumers static

echo "== shared library: build and install (the library alone)"
build_and_install shared "$work/build-shared" -DBUILD_SHARED_LIBS=ON -DQUILLOMAR_BUILD_TOOLS=OFF
lib=$(find "$work/shared" -name 'libquillomar.so.*.*.*' | head -n 1)
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libquillomar.so.0.1" ] || { echo "unexpected SONAME: '$soname'"; exit 1; }
exports=$(nm -D --defined-only "$lib" | c++filt)
grep -q 'dataset::DataSet::HasChanges() const' <<<"$exports" || { echo "the public API is not exported"; exit 1; }
if grep -q 'dataset::internal::KeyIndex\|dataset::xml_chars::' <<<"$exports"; then
  echo "internal symbols are exported:"
  grep 'dataset::internal::KeyIndex\|dataset::xml_chars::' <<<"$exports" | head -n 5
  exit 1
fi
echo "ok: SONAME $soname, $(wc -l <<<"$exports") exported symbols, none of them internal"
run_consumers shared
ldd "$work/consumer-shared/consumer" | grep -q "$work/shared/.*libquillomar.so.0.1" ||
  { echo "the CMake consumer does not use the installed shared library"; exit 1; }
echo "== consumer passed"

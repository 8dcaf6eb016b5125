#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing. Idempotent; quiet when all
# are present. Runs as root (or through sudo when available). Packages given as arguments are
# installed too, for scripts that need more than the build (scripts/fuzz-coverage.sh: llvm-14).
set -euo pipefail
packages=(cmake g++ clang libclang-rt-14-dev make pkg-config libpugixml-dev libicu-dev libgtest-dev libgmock-dev
          libbenchmark-dev libsqlite3-dev libpq-dev libxml2-utils tzdata nlohmann-json3-dev time "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

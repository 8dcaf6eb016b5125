#!/usr/bin/env bash
# A private PostgreSQL server for the tests: made in a temporary folder, run by an unprivileged
# user, listening on a Unix socket in that folder only (no TCP port), trusted for that user alone.
#
#   dir=$(scripts/postgres.sh start)       # prints the folder; the URI is in "$dir/uri"
#   export QUILLOMAR_TEST_POSTGRES=$(cat "$dir/uri")
#   scripts/postgres.sh stop "$dir"        # stops the server and removes the folder
#
# Installs the server from Debian when it is missing. As root, the server runs as the user
# "nobody" (initdb refuses root); otherwise as the calling user.
set -euo pipefail

find_bin() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
  [ -n "$d" ] && [ -x "$d/initdb" ] && echo "$d"
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

case "${1:-}" in
  start)
    bin=$(find_bin || true)
    if [ -z "$bin" ]; then
      sudo_cmd=()
      [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
      echo "installing: postgresql" >&2
      export DEBIAN_FRONTEND=noninteractive
      "${sudo_cmd[@]}" apt-get update -qq >/dev/null
      "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends postgresql >/dev/null
      bin=$(find_bin)
    fi
    dir=$(mktemp -d /tmp/quillomar-pg.XXXXXX)
    chmod 0755 "$dir"
    mkdir "$dir/data" "$dir/socket"
    [ "$(id -u)" -eq 0 ] && chown nobody "$dir" "$dir/data" "$dir/socket"
    chmod 0700 "$dir/data"
    as_owner "$bin/initdb" -D "$dir/data" -U quillomar --auth=trust --encoding=UTF8 --locale=C.UTF-8 \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir/socket' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
      start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    echo "postgresql://quillomar@/postgres?host=$dir/socket" >"$dir/uri"
    echo "$dir"
    ;;
  stop)
    dir=${2:?usage: scripts/postgres.sh stop DIR}
    bin=$(find_bin || true)
    if [ -n "$bin" ] && [ -f "$dir/data/postmaster.pid" ]; then
      as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: scripts/postgres.sh start | stop DIR" >&2
    exit 2
    ;;
esac

#!/bin/sh
# Starts or stops a throwaway PostgreSQL cluster for the tests, in a folder of its own, listening
# on a unix socket in that folder and on 127.0.0.1. The server runs as the "postgres" user (initdb
# refuses root).
#   pg_cluster.sh start DIR   -> DIR/data, DIR/socket, DIR/ready (written last)
#   pg_cluster.sh stop DIR    -> stops the server by its pid and removes DIR
#   pg_cluster.sh server-stop DIR [fast|immediate]
#                             -> stops the server and keeps the cluster (fast, the default, ends
#                                the sessions cleanly; immediate kills the server)
#   pg_cluster.sh server-start DIR
#                             -> starts the stopped server of DIR again, on its port (nothing to do
#                                when it runs)
# The port is one that was free when the cluster started (several clusters may run side by side);
# it names the socket and is the TCP port on 127.0.0.1. DIR/ready holds socket=, port= and
# tcp_port= (the same port). Role "marlix", password "marlix", owns database "marlix"; logins
# need the password, on the socket and over TCP.
set -eu
action=$1
dir=$2
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)

# A TCP port of 127.0.0.1 that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# DIR itself is only a symbolic link to the cluster's folder, which is made under /tmp: the postgres
# user has to reach the folder wherever the build tree lives (a home folder it cannot enter, say).
link=$dir
if [ -L "$link" ]; then dir=$(readlink "$link"); fi

as_postgres() {
  if [ "$(id -u)" = 0 ]; then su postgres -s /bin/sh -c "$1"; else sh -c "$1"; fi
}

# Starts the server of the cluster in $dir on $port.
start_server() {
  as_postgres "'$bindir/pg_ctl' -D '$dir/data' -l '$dir/server.log' -w -o \"-k '$dir/socket' -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off -c synchronous_commit=off\" start >/dev/null"
}

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    pid=$(head -n 1 "$dir/data/postmaster.pid")
    kill -INT "$pid" 2>/dev/null || true
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  fi
  rm -rf "$dir"
  if [ -L "$link" ]; then rm -f "$link"; fi
}

case "$action" in
  start)
    if [ -z "$bindir" ]; then echo "PostgreSQL server binaries not found; PostgreSQL tests will be skipped"; exit 0; fi
    stop
    dir=$(mktemp -d /tmp/marlix-pg.XXXXXX)
    ln -s "$dir" "$link"
    mkdir -p "$dir/socket"
    printf 'postgres-secret\n' > "$dir/pwfile"
    if [ "$(id -u)" = 0 ]; then chown -R postgres "$dir"; fi
    as_postgres "'$bindir/initdb' -D '$dir/data' -U postgres --pwfile='$dir/pwfile' --auth-local=scram-sha-256 --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >'$dir/initdb.log' 2>&1"
    # Another program may take the port between the choice and the start: then try another.
    tries=0
    until port=$(free_port) && start_server; do
      tries=$((tries + 1))
      if [ $tries -ge 3 ]; then echo "PostgreSQL cluster did not start; see $dir/server.log" >&2; exit 1; fi
    done
    as_postgres "PGPASSWORD=postgres-secret '$bindir/psql' -q -h '$dir/socket' -p $port -U postgres -d postgres -v ON_ERROR_STOP=1 -c \"CREATE ROLE marlix LOGIN PASSWORD 'marlix'\" -c \"CREATE ROLE marlix_braces LOGIN PASSWORD 'p;w}d{x'\" -c 'CREATE DATABASE marlix OWNER marlix'"
    printf 'socket=%s\nport=%s\ntcp_port=%s\n' "$dir/socket" "$port" "$port" > "$dir/ready"
    echo "PostgreSQL cluster ready in $dir"
    ;;
  stop)
    stop
    ;;
  server-stop)
    mode=${3:-fast}
    as_postgres "'$bindir/pg_ctl' -D '$dir/data' -m $mode -w stop >/dev/null"
    ;;
  server-start)
    if as_postgres "'$bindir/pg_ctl' -D '$dir/data' status >/dev/null 2>&1"; then exit 0; fi
    port=$(sed -n 's/^port=//p' "$dir/ready")
    start_server
    ;;
  *)
    echo "usage: $0 start|stop|server-stop|server-start DIR" >&2
    exit 2
    ;;
esac

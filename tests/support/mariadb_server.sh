#!/bin/sh
# Starts or stops a throwaway MariaDB server for the tests, in a folder of its own, listening on a
# unix socket in that folder and on 127.0.0.1. It reads no option file (--no-defaults), so the
# machine's own MariaDB configuration and data stay untouched. Run by root, the server runs as the
# "mysql" user that the Debian package creates.
#   mariadb_server.sh start DIR   -> DIR/data, DIR/mysqld.sock, DIR/ready (written last)
#   mariadb_server.sh stop DIR    -> stops the server by its pid and removes DIR
# The TCP port is one that was free when the server started (several servers may run side by
# side). DIR/ready holds socket= and tcp_port=. User "marlix", password "marlix", owns database
# "marlix"; logins need the password, on the socket and over TCP.
set -eu
action=$1
dir=$2
server=$(command -v mariadbd || ls /usr/sbin/mariadbd 2>/dev/null || true)
install_db=$(command -v mariadb-install-db || true)

# A TCP port of 127.0.0.1 that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# DIR itself is only a symbolic link to the server's folder, which is made under /tmp: the mysql
# user has to reach the folder wherever the build tree lives (a home folder it cannot enter, say).
link=$dir
if [ -L "$link" ]; then dir=$(readlink "$link"); fi

as_mysql() {
  if [ "$(id -u)" = 0 ]; then su mysql -s /bin/sh -c "$1"; else sh -c "$1"; fi
}

stop() {
  if [ -f "$dir/mariadbd.pid" ]; then
    pid=$(cat "$dir/mariadbd.pid")
    kill -TERM "$pid" 2>/dev/null || true
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  fi
  rm -rf "$dir"
  if [ -L "$link" ]; then rm -f "$link"; fi
}

# Starts the server on a port; answers once it takes logins, or fails when it ended before that.
start_on() {
  port=$1
  pid=$(as_mysql "'$server' --no-defaults --datadir='$dir/data' --socket='$dir/mysqld.sock' --pid-file='$dir/mariadbd.pid' \
    --log-error='$dir/server.log' --port=$port --bind-address=127.0.0.1 --skip-name-resolve \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=32M --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=0 \
    --innodb-doublewrite=0 --skip-log-bin </dev/null >/dev/null 2>&1 & echo \$!")
  i=0
  while [ $i -lt 600 ]; do
    if as_mysql "mariadb-admin --no-defaults --socket='$dir/mysqld.sock' -u \$(id -un) ping" >/dev/null 2>&1; then
      return 0
    fi
    # The server is gone again (its port taken, say).
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

case "$action" in
  start)
    if [ -z "$server" ] || [ -z "$install_db" ]; then
      echo "MariaDB server binaries not found; MariaDB tests will be skipped"
      exit 0
    fi
    stop
    dir=$(mktemp -d /tmp/marlix-maria.XXXXXX)
    ln -s "$dir" "$link"
    cat > "$dir/users.sql" <<'EOF'
CREATE DATABASE marlix CHARACTER SET utf8mb4;
CREATE USER 'marlix'@'localhost' IDENTIFIED BY 'marlix';
CREATE USER 'marlix'@'127.0.0.1' IDENTIFIED BY 'marlix';
GRANT ALL ON marlix.* TO 'marlix'@'localhost';
GRANT ALL ON marlix.* TO 'marlix'@'127.0.0.1';
CREATE USER 'marlix_braces'@'localhost' IDENTIFIED BY 'p;w}d{x';
GRANT ALL ON marlix.* TO 'marlix_braces'@'localhost';
EOF
    if [ "$(id -u)" = 0 ]; then chown -R mysql "$dir"; fi
    as_mysql "'$install_db' --no-defaults --datadir='$dir/data' --auth-root-authentication-method=socket \
      --auth-root-socket-user=\$(id -un) --skip-test-db --skip-name-resolve >'$dir/install.log' 2>&1" || {
      echo "mariadb-install-db failed; see $dir/install.log" >&2
      exit 1
    }
    # Another program may take the port between the choice and the start: then try another.
    tries=0
    until start_on "$(free_port)"; do
      tries=$((tries + 1))
      kill -TERM "$pid" 2>/dev/null || true
      i=0
      while kill -0 "$pid" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
      if [ $tries -ge 3 ]; then echo "MariaDB server did not start; see $dir/server.log" >&2; exit 1; fi
    done
    # The user that runs the server logs in as the server's own administrator through the socket.
    as_mysql "mariadb --no-defaults --socket='$dir/mysqld.sock' -u \$(id -un) <'$dir/users.sql'"
    printf 'socket=%s\ntcp_port=%s\n' "$dir/mysqld.sock" "$port" > "$dir/ready"
    echo "MariaDB server ready in $dir"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac

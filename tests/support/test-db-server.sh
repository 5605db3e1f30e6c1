#!/usr/bin/env bash
# The PostgreSQL server of the tests: a throw-away cluster in a state folder of its own.
#
#   test-db-server.sh start <state folder>   initialises and starts a server, writes <state>/server.env
#   test-db-server.sh stop  <state folder>   stops it (fast) and removes the state folder
#   test-db-server.sh halt  <state folder>   stops it (fast) and keeps the folder, for a test that
#                                            looks at the data after the server went away
#   test-db-server.sh resume <state folder>  starts a halted server again on its port
#
# start's options: --bench leaves fsync on (the server's defaults, for the benchmarks);
# --set name=value (repeatable) passes a server setting through, e.g. --set ssl=on.
# Every server also gets the template database kestrin_tmpl: the schema kestrin holding the
# citext extension, as a shop database of the database-server layer has it.
#
# server.env holds shell assignments named as libpq's environment variables (PGHOST, PGPORT,
# PGUSER, PGPASSFILE), plus PGBINDIR (the server's programs) and POSTMASTER_PID, so a shell can
# `set -a; . server.env` and run psql. The password file is a libpq password file of mode 0600.
#
# initdb refuses to run as root: run as root (CI is), every server command runs as nobody:nogroup
# through setpriv, and the folders the server writes belong to that user. No account is created.
set -euo pipefail

die() { echo "test-db-server: $*" >&2; exit 1; }

usage="usage: $0 start [--bench] [--set name=value]... <state folder> | stop|halt|resume <state folder>"
[ $# -ge 2 ] || die "$usage"
action=$1
shift
fsync_setting="-c fsync=off"
extra_settings=""
while [ $# -gt 1 ]; do
    case "$1" in
        --bench) fsync_setting="" ;;
        --set) [ $# -gt 2 ] || die "$usage"; extra_settings="$extra_settings -c $2"; shift ;;
        *) die "$usage" ;;
    esac
    shift
done
state=$1
case "$state" in
    /*) ;;
    *) state="$(pwd)/$state" ;;
esac

server_user=nobody
server_group=nogroup
admin=kestrin_admin

as_root() { [ "$(id -u)" -eq 0 ]; }

# Runs a server program, as the unprivileged user when we are root, from a folder it may enter.
run_server_cmd() {
    if as_root; then
        (cd / && setpriv --reuid="$server_user" --regid="$server_group" --clear-groups --reset-env "$@")
    else
        (cd / && "$@")
    fi
}

find_bindir() {
    command -v pg_config >/dev/null 2>&1 || die "pg_config not found (install postgresql)"
    bindir=$(pg_config --bindir)
    [ -x "$bindir/initdb" ] && [ -x "$bindir/pg_ctl" ] || die "initdb or pg_ctl missing in $bindir (install postgresql)"
}

# True when `$1` can be entered by the server's user (every folder above it must let it pass).
server_can_enter() {
    if as_root; then
        setpriv --reuid="$server_user" --regid="$server_group" --clear-groups --reset-env test -x "$1"
    else
        test -x "$1"
    fi
}

random_port() { echo $((20000 + (RANDOM * 32768 + RANDOM) % 40001)); }

stop_server() {
    find_bindir
    if [ -f "$state/data/postmaster.pid" ]; then
        run_server_cmd "$bindir/pg_ctl" -D "$state/data" -m fast -w -t 30 stop >/dev/null 2>&1 ||
            run_server_cmd "$bindir/pg_ctl" -D "$state/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    fi
    # A server started by an earlier run whose folder went first (or whose pid file is gone).
    if [ -f "$state/server.env" ]; then
        local pid
        pid=$(sed -n 's/^POSTMASTER_PID=//p' "$state/server.env")
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q postgres "/proc/$pid/comm" 2>/dev/null; then
            kill -INT "$pid" 2>/dev/null || true
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        fi
    fi
    rm -rf "$state"
}

start_server() {
    find_bindir
    # What an earlier run left behind is stopped and removed first.
    [ ! -e "$state" ] || stop_server
    mkdir -p "$state"
    chmod 0711 "$state"
    server_can_enter "$state" || die "the server's user $server_user cannot enter $state; choose a state folder under a folder it may pass (such as /tmp)"
    mkdir -m 0700 "$state/data"
    mkdir -m 0700 "$state/socket" "$state/log"

    local password pwfile
    password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    pwfile="$state/log/initdb.pw"
    (umask 077 && printf '%s\n' "$password" >"$pwfile")
    if as_root; then
        chown "$server_user:$server_group" "$state/data" "$state/socket" "$state/log" "$pwfile"
    fi

    if ! run_server_cmd "$bindir/initdb" -D "$state/data" -U "$admin" --pwfile="$pwfile" \
        --auth-local=peer --auth-host=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 \
        >"$state/initdb.out" 2>&1; then
        cat "$state/initdb.out" >&2
        rm -f "$pwfile"
        die "initdb failed"
    fi
    rm -f "$pwfile"

    local log="$state/log/server.log" port="" attempt before
    for attempt in 1 2 3 4 5 6; do
        port=$(random_port)
        before=$(stat -c %s "$log" 2>/dev/null || echo 0)
        if run_server_cmd "$bindir/pg_ctl" -D "$state/data" -l "$log" -w -t 60 \
            -o "-p $port -k $state/socket -c listen_addresses=127.0.0.1 $fsync_setting$extra_settings" start >/dev/null 2>&1; then
            break
        fi
        # Only a port already taken is worth another try.
        if tail -c +$((before + 1)) "$log" 2>/dev/null | grep -qiE 'could not (bind|create listen)|already in use' &&
            [ "$attempt" -lt 6 ]; then
            port=""
            continue
        fi
        cat "$log" >&2 2>/dev/null || true
        die "pg_ctl could not start the server"
    done
    [ -n "$port" ] || die "no free port found"

    (umask 077 && printf '127.0.0.1:%s:*:%s:%s\n' "$port" "$admin" "$password" >"$state/pgpass")
    write_env "$port"

    # The template of the database-server layer's test databases.
    if ! PGPASSFILE="$state/pgpass" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$admin" \
        -d postgres -c "CREATE DATABASE kestrin_tmpl" >"$state/tmpl.out" 2>&1 ||
        ! PGPASSFILE="$state/pgpass" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$admin" \
            -d kestrin_tmpl -c "CREATE SCHEMA kestrin" -c "CREATE EXTENSION citext SCHEMA kestrin" >>"$state/tmpl.out" 2>&1; then
        cat "$state/tmpl.out" >&2
        die "the template database kestrin_tmpl could not be made"
    fi
}

# Writes server.env for the server running on `port` with the password file in place.
write_env() {
    local port=$1 pid
    pid=$(head -n 1 "$state/data/postmaster.pid")
    {
        echo "PGHOST=127.0.0.1"
        echo "PGPORT=$port"
        echo "PGUSER=$admin"
        echo "PGPASSFILE=$state/pgpass"
        echo "PGBINDIR=$bindir"
        echo "POSTMASTER_PID=$pid"
    } >"$state/server.env.tmp"
    mv "$state/server.env.tmp" "$state/server.env"
}

halt_server() {
    find_bindir
    [ -f "$state/server.env" ] || die "no server in $state"
    run_server_cmd "$bindir/pg_ctl" -D "$state/data" -m fast -w -t 30 stop >/dev/null ||
        die "pg_ctl could not stop the server"
}

resume_server() {
    find_bindir
    [ -f "$state/server.env" ] || die "no server in $state"
    local port
    port=$(sed -n 's/^PGPORT=//p' "$state/server.env")
    run_server_cmd "$bindir/pg_ctl" -D "$state/data" -l "$state/log/server.log" -w -t 60 \
        -o "-p $port -k $state/socket -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null ||
        die "pg_ctl could not start the server again on port $port"
    write_env "$port"
}

case "$action" in
    start) start_server ;;
    stop) stop_server ;;
    halt) halt_server ;;
    resume) resume_server ;;
    *) die "$usage" ;;
esac

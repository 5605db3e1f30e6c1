#!/usr/bin/env bash
# Runs a command on an X server of its own: Xvfb picks a free display itself (-displayfd), so tests
# that start at once never share one (xvfb-run -a guesses a free number from the lock files, and
# waits for the server's signal in a way that misses one that comes early, and then waits for
# ever). The server listens on its socket only and takes only clients with the cookie of an
# authority file of its own. With --wm, openbox manages the windows (it keeps a transient window
# above the window it belongs to when that window is clicked) before the command starts. The
# server and the window manager run without the tests' preloaded lock check (they are not ours to
# check). The command, the window manager, the server and the folder are gone when the script
# ends, however it ends; the command's exit code is the script's.
#   under_xvfb.sh [--screen WxHxD] [--wm] command [arguments...]
set -u
screen=1280x1024x24
wm=0
while [ $# -gt 0 ]; do
    case "$1" in
        --screen) screen=$2; shift 2 ;;
        --wm) wm=1; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--screen WxHxD] [--wm] command [arguments...]" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/under_xvfb.XXXXXX") || exit 1
xvfb=""
openbox=""
command=""
end() {
    # A signal to the script ends the command too, before its display goes.
    [ -n "$command" ] && kill -TERM "$command" 2>/dev/null && wait "$command" 2>/dev/null
    [ -n "$openbox" ] && kill "$openbox" 2>/dev/null && wait "$openbox" 2>/dev/null
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        # The server ends within moments; one that does not is killed.
        for _ in $(seq 1 50); do kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap end EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The server reads its cookies at its start, whatever display they name; the client's entry names
# the display once the server has said which.
export XAUTHORITY="$dir/Xauthority"
cookie=$(mcookie) || exit 1
touch "$XAUTHORITY"
xauth -q add :0 . "$cookie" || exit 1

# The server picks a free display itself and names it on a pipe once it takes clients. It never
# resets: a reset when its last client goes (the probe below, the first xdotool) refuses a client
# that connects meanwhile, and openbox started then ended at once ("Failed to open the display"),
# leaving the test without a window manager.
mkfifo "$dir/display" || exit 1
exec 4<>"$dir/display"
env -u LD_PRELOAD Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" \
    3>"$dir/display" 4<&- >"$dir/xvfb.log" 2>&1 &
xvfb=$!
number=""
for _ in $(seq 1 60); do
    read -r -t 1 -u 4 number && break
    kill -0 "$xvfb" 2>/dev/null || break
done
exec 4<&-
if [ -z "$number" ]; then
    echo "$0: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$number"
xauth -q remove :0
xauth -q add "$DISPLAY" . "$cookie" || exit 1

if [ "$wm" = 1 ] && command -v openbox >/dev/null 2>&1; then
    env -u LD_PRELOAD openbox --sm-disable >"$dir/openbox.log" 2>&1 &
    openbox=$!
    # Until it manages the screen: it names itself on the root window.
    for i in $(seq 1 100); do
        if command -v xprop >/dev/null 2>&1; then
            env -u LD_PRELOAD xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        elif [ "$i" -ge 10 ]; then
            break
        fi
        if ! kill -0 "$openbox" 2>/dev/null; then
            echo "$0: openbox ended at its start on $DISPLAY:" >&2
            cat "$dir/openbox.log" >&2
            openbox=""
            exit 1
        fi
        sleep 0.1
    done
fi

# The command in the background, so that a signal to the script reaches the trap at once.
"$@" &
command=$!
wait "$command"
rc=$?
command=""
exit $rc

#!/usr/bin/env bash
# The main window on the xcb platform (run under tests/support/under_xvfb.sh): Kestrin starts on a copy of the demo
# files (the pristine ones of build/demo-files) with its own profile, desktop files and machine settings, shows its window within 20 s,
# build/bin/screengrab saves the screen 5 s later (after the splash), and SIGTERM ends it
# cleanly with the layout guard back at 0.
#   main_window_xvfb.sh <build/bin> <folder of the screenshots> <build/demo-files>
set -u
BIN="$1"
SHOTS="$2"
DEMO="$3"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$SHOTS"
. "$(dirname "$0")/../support/program_sandbox.sh"
make_program_sandbox "$WORK" "$DEMO"

"$BIN/Kestrin" 2> "$WORK/err" &
PID=$!
for i in $(seq 1 200); do
    grep -q "Kestrin start-up:" "$WORK/err" && break
    kill -0 $PID 2>/dev/null || break
    sleep 0.1
done
if ! grep -q "Kestrin start-up:" "$WORK/err"; then
    echo "no timing line within 20 s"; cat "$WORK/err"; kill -KILL $PID 2>/dev/null; exit 1
fi
grep "Kestrin start-up:" "$WORK/err"
sleep 5
"$BIN/screengrab" "$SHOTS/main_window.png" || { echo "screenshot failed"; kill -TERM $PID; exit 1; }
kill -TERM $PID
wait $PID
RC=$?
if [ $RC -ne 0 ]; then
    echo "exit code $RC"; cat "$WORK/err"; exit 1
fi
if ! grep -qiE "^Workspace( |%20)State *= *0 *$" "$WORK/config/Orvik/Kestrin.ini"; then
    echo "Workspace State is not 0:"; cat "$WORK/config/Orvik/Kestrin.ini"; exit 1
fi
echo "screenshot: $SHOTS/main_window.png"
exit 0

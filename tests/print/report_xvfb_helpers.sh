# Sourced by the report tests that run the real program under Xvfb (endless_report_xvfb.sh,
# long_values_xvfb.sh), after tests/support/program_sandbox.sh: the clock, the process's resident
# memory (its largest sample in MAXRSS), windows and boxes of the program, and its end ($PID).
now_ms() { date +%s%3N; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$PID/status" 2>/dev/null || echo 0; }
MAXRSS=0
sample_rss() {
    local r
    r=$(rss_kb)
    [ "${r:-0}" -gt "$MAXRSS" ] && MAXRSS=$r
}
# Waits up to $2 tenths of a second for a visible window named $1; its id on standard output.
window_named() {
    local i w
    for i in $(seq 1 "$2"); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sample_rss
        sleep 0.1
    done
    return 1
}
# Waits up to $1 ms for the program to end; its exit code in RC, or false.
wait_end() {
    local start
    start=$(now_ms)
    while kill -0 "$PID" 2>/dev/null; do
        [ $(( $(now_ms) - start )) -gt "$1" ] && return 1
        sleep 0.02
    done
    wait "$PID"
    RC=$?
    PID=""
    return 0
}
# The box: a window of the program's own caption "Kestrin" beside the main window, within up to
# $1 tenths of a second (default 20).
box_shown() {
    local i w
    for i in $(seq 1 "${1:-20}"); do
        for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null); do
            [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Kestrin" ] && return 0
        done
        sleep 0.1
    done
    return 1
}

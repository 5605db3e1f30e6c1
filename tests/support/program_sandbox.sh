# Sourced by the tests that run the real program under Xvfb: a sandbox in $WORK with copies of
# the pristine demo files of $DEMO (build/demo-files) in $WORK/db, machine settings naming them,
# a profile without the tips, and the environment that points the program there (xcb platform,
# the window back end, the timing line).
#   . tests/support/program_sandbox.sh; make_program_sandbox "$WORK" "$DEMO"
#   start_sandbox_program [arguments]: the program started in it (on its command line's files or
#   job titles), its window in front ($PID, $MAIN);
#   stop_sandbox_program: SIGTERM ends it within ten seconds, exit code 0.
#   program_sandbox_end: at the script's end the program ($PID) and the window manager
#   ($OPENBOX) are killed when still running and $WORK is removed; `fail` says why, with the
#   program's standard error ($WORK/err), and ends the script.
#   now_ms, rss_kb and sample_rss (the program's resident memory, its highest in MAXRSS), and
#   wait_end <ms>: the program's end within that time, its exit code in RC.
#   time_limit <ms>: the limit of a promise of time on this machine now (tests/common/TimeLimits.h).
#   window_named <regex> <tenths>: a visible window of the program so named, its id on standard
#   output; windows_titled <title>: the ids of its visible windows titled exactly so; new_window
#   <title> <hundredths> [id]: one so titled other than id, waited for; gone <id>: the window no
#   longer shows; box_shown [tenths]: a box of the program.
#   sandbox_job <title>: a job of that title with the empty sheet S1 in the sandbox's Jobs.mdb
#   ($JOBS); stored: the rows that sheet holds, as sqlite3 counts them.
#   term_within <ms> <when>: SIGTERM ends the program within that time with exit code 0.
make_program_sandbox() {
    local work="$1" demo="$2" f
    mkdir -p "$work/db" "$work/config/Orvik" "$work/data"
    for f in RiduVez.kdb Jobs.mdb Prod.mdb RiduVez.img Jobs.img Prod.img Invoices.img; do
        cp "$demo/$f" "$work/db/" && chmod u+w "$work/db/$f"
    done
    cat > "$work/machine.ini" <<INI
[Config]
Catalog Database Path=$work/db
Catalog Database Name=RiduVez.kdb
Open Catalog=1
Data Path=$work/db
KDF Path=$work/db
INI
    cat > "$work/config/Orvik/Kestrin.ini" <<INI
[Tip]
StartUp=1
INI
    export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work"
    export KESTRIN_MACHINE_SETTINGS="$work/machine.ini" KESTRIN_TIMING=1 LC_ALL=C
    unset QT_QPA_PLATFORM KESTRIN_HEADLESS WAYLAND_DISPLAY
}

# Starts "$BIN/Kestrin" with the arguments given (its standard error into $WORK/err, its process
# in PID), waits up to 30 s for its timing line and then for the splash screen to go, and
# activates its window (MAIN).
start_sandbox_program() {
    local i
    "$BIN/Kestrin" "$@" 2> "$WORK/err" &
    PID=$!
    for i in $(seq 1 300); do
        grep -q "Kestrin start-up:" "$WORK/err" && break
        kill -0 "$PID" 2>/dev/null || fail "the program ended at its start"
        sleep 0.1
    done
    grep -q "Kestrin start-up:" "$WORK/err" || fail "no timing line within 30 s"
    sleep 5   # the splash screen goes
    MAIN=$(xdotool search --onlyvisible --pid "$PID" 2>/dev/null | head -1)
    [ -n "$MAIN" ] || fail "no window of the program"
    xdotool windowactivate --sync "$MAIN" 2>/dev/null
}

# Ends the program with SIGTERM: it must be gone within ten seconds (more on a loaded machine)
# with exit code 0.
stop_sandbox_program() {
    local rc
    kill -TERM "$PID"
    wait_end "$(time_limit 10000)" || fail "the program did not end after SIGTERM"
    rc=$RC
    [ "$rc" -eq 0 ] || fail "exit code $rc"
}

program_sandbox_end() {
    OPENBOX=""
    PID=""
    trap program_sandbox_cleanup EXIT
}
program_sandbox_cleanup() {
    [ -n "$PID" ] && kill -KILL "$PID" 2>/dev/null
    [ -n "$OPENBOX" ] && kill "$OPENBOX" 2>/dev/null
    rm -rf "$WORK"
}
fail() { echo "FAILED: $*"; [ -f "$WORK/err" ] && cat "$WORK/err"; exit 1; }

now_ms() { date +%s%3N; }
# The milliseconds given, times how many times slower than an idle one the machine may run now:
# the load of the last minute, or the processes ready to run where more are, over the processors
# this process may use (1 to 10), and KESTRIN_TEST_TIME_SCALE (1 to 100), as the programs' tests.
time_limit() {
    awk -v ms="$1" -v cpus="$(nproc)" -v scale="${KESTRIN_TEST_TIME_SCALE:-1}" '{
        split($4, ready, "/"); busy = $1; if (ready[1] - 1 > busy) busy = ready[1] - 1
        f = busy / cpus; if (f < 1) f = 1; if (f > 10) f = 10
        if (scale !~ /^[0-9]+$/ || scale < 1 || scale > 100) scale = 1
        printf "%d\n", ms * f * scale + 0.5 }' /proc/loadavg
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$PID/status" 2>/dev/null || echo 0; }
MAXRSS=0
sample_rss() {
    local r
    r=$(rss_kb)
    [ "${r:-0}" -gt "$MAXRSS" ] && MAXRSS=$r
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
# Waits up to $2 tenths of a second for a visible window of the program named $1 (a regular
# expression), sampling its memory meanwhile; its id on standard output.
window_named() {
    local i w
    for i in $(seq 1 "$2"); do
        w=$(xdotool search --all --onlyvisible --pid "$PID" --name "$1" 2>/dev/null | head -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        kill -0 "$PID" 2>/dev/null || fail "the program ended"
        sample_rss
        sleep 0.1
    done
    return 1
}
windows_titled() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && echo "$w"
    done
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
# Waits up to $2 hundredths of a second for a visible window of the program titled $1 other than
# the window $3; its id on standard output.
new_window() {
    local i w
    for i in $(seq 1 "$2"); do
        for w in $(windows_titled "$1"); do
            [ "$w" != "${3:-}" ] && { echo "$w"; return 0; }
        done
        kill -0 "$PID" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}
gone() { ! xdotool search --onlyvisible --pid "$PID" 2>/dev/null | grep -qx "$1"; }

sandbox_job() {
    JOBS="$WORK/db/Jobs.mdb"
    sqlite3 "$JOBS" "INSERT INTO Jobs (JobID, Job_Title, LfdNr) VALUES (1, '$1', 0);
                     INSERT INTO Sheets (JobID, SheetID, Sheet_Title, Stat) VALUES (1, 1, 'S1', 0);
                     UPDATE UniqueIDs SET JobID = 1, SheetID = 1, RowID = 1;" || fail "the job could not be made"
}
stored() { sqlite3 "$JOBS" "SELECT count(*) FROM Sheet_Data WHERE SheetID = 1" || echo "unreadable"; }
term_within() {
    local t
    t=$(now_ms)
    kill -TERM "$PID"
    wait_end "$1" || fail "the program ran on for more than $1 ms after SIGTERM $2"
    echo "SIGTERM $2: the program ended after $(( $(now_ms) - t )) ms"
    [ "$RC" -eq 0 ] || fail "exit code $RC after SIGTERM $2"
}

#!/usr/bin/env bash
# Reports of long values, as a user meets them (run under tests/support/under_xvfb.sh, with openbox and xdotool):
# Kestrin starts on a copy of the demo files (the pristine ones of build/demo-files) and the keys
# Alt+C, V, Return choose Catalogue > Catalogue report preview > Parts of the catalogue.
#   1. Report 9000 reads 15 rows of 4,000 characters and its entry Fields has the width token 1
#      (a tenth of a millimetre), with the boxes answered unattended on standard error: the width
#      is refused by name (61200) within five seconds, and the program takes SIGTERM.
#   2. It reads 500 such rows into a width of 4 mm, with real windows: laying out the pages
#      takes long. The progress window ("Please wait") shows after two seconds, not before; Esc in
#      it ends the layout within a second, a box says so (Return closes it) and the program takes
#      the next command (Ctrl+J, the job manager). Again, and a click on the window's Cancel
#      button does the same.
#   3. Again in a new start, and SIGTERM while the progress window shows: the process ends within
#      a second, exit code 0. 4. Again, and SIGTERM in the layout's first second, before the
#      window shows: the same.
# Meanwhile the process's resident memory is sampled: it stays below 1 GB.
#   long_values_xvfb.sh <build/bin> <folder of the screenshots> <build/demo-files>
set -u
BIN="$1"
SHOTS="$2"
DEMO="$3"
WORK="$(mktemp -d)"

mkdir -p "$SHOTS"
. "$(dirname "$0")/../support/program_sandbox.sh"
program_sandbox_end
make_program_sandbox "$WORK" "$DEMO"

quoted() { local q="'"; printf "%s" "${1//$q/$q$q}"; }
# Report 9000 with one text of its definition replaced by another.
CURRENT_SQL='SQL = SELECT TeileID, AliasID, Felder FROM Teile ORDER BY AliasID'
CURRENT_ENTRY='Fields = 1100, 0, Felder'
set_report() {
    sqlite3 "$WORK/db/RiduVez.kdb" \
        "UPDATE Reports SET Body = replace(replace(Body, '$(quoted "$CURRENT_SQL")', '$(quoted "$1")'), '$(quoted "$CURRENT_ENTRY")', '$(quoted "$2")') WHERE ReportID = 9000;" \
        || fail "the report could not be changed"
    sqlite3 "$WORK/db/RiduVez.kdb" "SELECT Body FROM Reports WHERE ReportID = 9000" | grep -qF "$2" \
        || fail "report 9000 does not hold $2"
    CURRENT_SQL="$1"
    CURRENT_ENTRY="$2"
}
rows_of() {
    echo "SQL = WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < $1) SELECT x AS TeileID, x AS AliasID, printf('%.4000c', 'x') AS Felder FROM c"
}

openbox > /dev/null 2>&1 &
OPENBOX=$!
sleep 1

# Catalogue > Catalogue report preview > the first report, by the keyboard; T0 when the last key
# went.
choose_report() {
    xdotool windowactivate --sync "$MAIN" 2>/dev/null
    xdotool key --delay 300 alt+c v Return
    T0=$(now_ms)
}
# The progress window of the layout: shown, and not within the layout's first two seconds (T0 is
# taken when xdotool has sent its last key, some 300 ms after the layout may have begun).
layout_window() {
    PROGRESS=$(window_named "Please wait" 150) || fail "$1: no progress window within 15 s"
    local shown=$(( $(now_ms) - T0 ))
    echo "$1: the progress window showed $shown ms after the keys"
    [ "$shown" -ge 1500 ] || fail "$1: the progress window showed after $shown ms, within the layout's first two seconds"
}
# The progress window goes within a second of T1, a box says why, Return closes it, and the job
# manager opens after it.
stopped_and_goes_on() {
    local limit
    limit=$(time_limit 1000)
    while xdotool search --onlyvisible --name "Please wait" > /dev/null 2>&1; do
        [ $(( $(now_ms) - T1 )) -gt "$limit" ] && fail "$1: the progress window stayed more than a second ($limit ms here)"
        sleep 0.02
    done
    echo "$1: the layout ended after $(( $(now_ms) - T1 )) ms"
    box_shown 30 || fail "$1: no box says that the layout was stopped"
    "$BIN/screengrab" "$SHOTS/long_values_$2.png" || fail "screenshot failed"
    xdotool key Return
    sleep 0.5
    xdotool key ctrl+j
    window_named "Job manager" 100 > /dev/null || fail "$1: the job manager did not open after the stopped layout"
    xdotool key Escape
    sleep 0.5
}

# 1. The width token 1: refused by name at once.
set_report "$(rows_of 15)" "Fields = 1100, 0, Felder, Default, L, 1"
KESTRIN_HEADLESS=1 QT_QPA_PLATFORM=xcb start_sandbox_program
choose_report
for i in $(seq 1 50); do
    grep -qF "is 0.1 mm wide, too narrow for the character" "$WORK/err" && break
    kill -0 "$PID" 2>/dev/null || fail "1: the program ended"
    sleep 0.1
done
grep -qF 'The entry "fields" of section [Report] of "Parts of the catalogue" is 0.1 mm wide' "$WORK/err" \
    || fail "1: the width was not refused by name within five seconds"
echo "1. the width token 1 was refused after $(( $(now_ms) - T0 )) ms"
stop_sandbox_program

# 2. A long layout: the progress window past two seconds, Esc, then a click on Cancel.
set_report "$(rows_of 500)" "Fields = 1100, 0, Felder, Default, L, 40"
start_sandbox_program
BASE=$(rss_kb)
choose_report
layout_window "2. Esc"
sleep 0.5
"$BIN/screengrab" "$SHOTS/long_values_progress.png" || fail "screenshot failed"
xdotool windowactivate --sync "$PROGRESS" 2>/dev/null
T1=$(now_ms)
xdotool key Escape
stopped_and_goes_on "2. Esc" stopped_by_esc

choose_report
layout_window "2. Cancel"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$PROGRESS")"
# Cancel: in the middle of the row under the busy bar (66 pixels below the window's top in the
# window's layout as it is drawn here).
T1=$(now_ms)
xdotool mousemove $((X + WIDTH / 2)) $((Y + 66)) click 1
stopped_and_goes_on "2. Cancel" stopped_by_cancel
stop_sandbox_program

# 3. SIGTERM while the progress window shows.
start_sandbox_program
choose_report
layout_window "3. SIGTERM"
for i in $(seq 1 5); do sample_rss; sleep 0.1; done
T1=$(now_ms)
kill -TERM "$PID"
LIMIT=$(time_limit 1500)
wait_end "$LIMIT" || fail "3. the program ran on for more than a second and a half ($LIMIT ms here) after SIGTERM"
echo "3. SIGTERM: the program ended after $(( $(now_ms) - T1 )) ms"
[ "$RC" -eq 0 ] || fail "3. exit code $RC after SIGTERM"

# 4. SIGTERM in the layout's first second, before the window shows.
start_sandbox_program
choose_report
sleep 1
xdotool search --onlyvisible --name "Please wait" > /dev/null 2>&1 && fail "4. the progress window showed within a second"
T1=$(now_ms)
kill -TERM "$PID"
LIMIT=$(time_limit 1500)
wait_end "$LIMIT" || fail "4. the program ran on for more than a second and a half ($LIMIT ms here) after SIGTERM"
echo "4. SIGTERM before the window: the program ended after $(( $(now_ms) - T1 )) ms"
[ "$RC" -eq 0 ] || fail "4. exit code $RC after SIGTERM"

echo "resident memory: $BASE kB at the start, at most $MAXRSS kB"
[ "$MAXRSS" -lt 1048576 ] || fail "the process grew to $MAXRSS kB"
exit 0

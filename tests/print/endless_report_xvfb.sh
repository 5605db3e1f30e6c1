#!/usr/bin/env bash
# A report whose query never ends, as a user meets it (run under tests/support/under_xvfb.sh, with openbox and
# xdotool): Kestrin starts on a copy of the demo files (the pristine ones of build/demo-files)
# whose report 9000 reads an endless recursive query, and the keys Alt+C, V, Return choose
# Catalogue > Catalogue report preview > Parts of the catalogue.
#   1. The progress window ("Please wait") shows; Esc in it ends the query within a second, a
#      box says why (Return closes it) and the program takes the next command (Ctrl+J, the job
#      manager); SIGTERM then ends it cleanly.
#   2. Again, and SIGTERM while the query runs: the process ends within a second, exit code 0.
# Meanwhile the process's resident memory is sampled: it stays below 1 GB.
#   endless_report_xvfb.sh <build/bin> <folder of the screenshots> <build/demo-files>
set -u
BIN="$1"
SHOTS="$2"
DEMO="$3"
WORK="$(mktemp -d)"

mkdir -p "$SHOTS"
. "$(dirname "$0")/../support/program_sandbox.sh"
program_sandbox_end
make_program_sandbox "$WORK" "$DEMO"
# The rows' memory limit far away: on a fast machine the default is reached before Esc would be.
echo "Report Memory=4096" >> "$WORK/machine.ini"
ENDLESS='WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x AS TeileID, x AS AliasID, x AS Felder FROM c'
sqlite3 "$WORK/db/RiduVez.kdb" \
    "UPDATE Reports SET Body = replace(Body, 'SQL = SELECT TeileID, AliasID, Felder FROM Teile ORDER BY AliasID', 'SQL = $ENDLESS') WHERE ReportID = 9000;" \
    || fail "the report could not be changed"
sqlite3 "$WORK/db/RiduVez.kdb" "SELECT Body FROM Reports WHERE ReportID = 9000" | grep -q "WITH RECURSIVE" \
    || fail "report 9000 holds no endless query"

openbox > /dev/null 2>&1 &
OPENBOX=$!
sleep 1

# Catalogue > Catalogue report preview > the first report, by the keyboard.
choose_report() {
    xdotool key --delay 300 alt+c v Return
    PROGRESS=$(window_named "Please wait" 100) || fail "no progress window within 10 s"
}
# 1. Esc in the progress window.
start_sandbox_program
BASE=$(rss_kb)
choose_report
sleep 0.5
for i in $(seq 1 5); do sample_rss; sleep 0.1; done
"$BIN/screengrab" "$SHOTS/endless_report_progress.png" || fail "screenshot failed"
xdotool windowactivate --sync "$PROGRESS" 2>/dev/null
LIMIT=$(time_limit 1000)
T0=$(now_ms)
xdotool key Escape
while xdotool search --onlyvisible --name "Please wait" > /dev/null 2>&1; do
    [ $(( $(now_ms) - T0 )) -gt "$LIMIT" ] && fail "the progress window stayed more than a second ($LIMIT ms here) after Esc"
    sleep 0.02
done
echo "Esc: the query ended after $(( $(now_ms) - T0 )) ms"
box_shown || fail "no box says that the query was stopped"
sleep 0.5
"$BIN/screengrab" "$SHOTS/endless_report_stopped.png" || fail "screenshot failed"
xdotool key Return
sleep 0.5
xdotool key ctrl+j
window_named "Job manager" 100 > /dev/null || fail "the job manager did not open after the stopped report"
xdotool key Escape
sleep 0.5
kill -TERM "$PID"
wait_end "$(time_limit 5000)" || fail "the program did not end after SIGTERM"
[ "$RC" -eq 0 ] || fail "exit code $RC after the stopped report"

# 2. SIGTERM while the query runs.
start_sandbox_program
choose_report
sleep 1
for i in $(seq 1 5); do sample_rss; sleep 0.1; done
T0=$(now_ms)
kill -TERM "$PID"
LIMIT=$(time_limit 1000)
wait_end "$LIMIT" || fail "the program ran on for more than a second ($LIMIT ms here) after SIGTERM"
echo "SIGTERM: the program ended after $(( $(now_ms) - T0 )) ms"
[ "$RC" -eq 0 ] || fail "exit code $RC after SIGTERM"

echo "resident memory: $BASE kB at the start, at most $MAXRSS kB"
[ "$MAXRSS" -lt 1048576 ] || fail "the process grew to $MAXRSS kB"
echo "screenshots: $SHOTS/endless_report_progress.png $SHOTS/endless_report_stopped.png"
exit 0

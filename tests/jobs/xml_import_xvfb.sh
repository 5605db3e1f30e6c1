#!/usr/bin/env bash
# The job manager's XML import of files too deep, too large and too long, as a user meets them
# (run under tests/support/under_xvfb.sh, with openbox and xdotool): Kestrin starts on a copy of the demo files (the
# pristine ones of build/demo-files) with the machine setting "XML Memory" at 64 MB; Ctrl+J opens
# the job manager, Alt+J, I its XML import, and the file's path is typed into the file dialog.
#   1. A file of 1,012,000,110 bytes nested 1,000,000 levels deep (its first 3 MB written, the
#      rest a hole): refused at once, its box ("XML Import") within 3 s, no progress window.
#   2. A job list whose tree would pass the bound: refused with its box, nothing stored.
#   2b. A job list of one line whose row has a million attributes: refused with its box within
#      3 s, no progress window (the reader's check of a tag's attributes against each other would
#      have taken hours, deaf to Cancel and SIGTERM).
#   3. A job list of one line padded to take more than 2 s to read: the progress window
#      ("Import") shows after 2 s, not before; a click on its Cancel closes it within a second, a
#      box says so, nothing is stored, and the job manager takes the next import.
#   4. The same again, and SIGTERM while it is read: the program ends within 2 s, exit code 0.
# Meanwhile the process's resident memory is sampled: it stays within the bound above what it
# held before the first import (twice the bound in a sanitizer build: AddressSanitizer's red zones
# and quarantine come on top of what the import holds).
#   xml_import_xvfb.sh <build/bin> <folder of the screenshots> <build/demo-files>
set -u
BIN="$1"
SHOTS="$2"
DEMO="$3"
WORK="$(mktemp -d)"
BOUND_MB=64

mkdir -p "$SHOTS"
. "$(dirname "$0")/../support/program_sandbox.sh"
program_sandbox_end
make_program_sandbox "$WORK" "$DEMO"
echo "XML Memory=$BOUND_MB" >> "$WORK/machine.ini"

# 1. The issue's file: a gigabyte whose first levels the reader refuses; the rest never read.
python3 - "$WORK/deep.xml" <<'PY' || fail "deep.xml could not be made"
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"<g>" * 1000000)
    f.truncate(1012000110)
PY
# 2. Rows enough for a tree above the bound (each with a label of its own), 40 MB of file.
python3 - "$WORK/rows.xml" <<'PY' || fail "rows.xml could not be made"
import sys
with open(sys.argv[1], "w") as f:
    f.write('<Root><Catalog Name="x" Version="0"/><Job Job_Title="Rows"><Sheet Sheet_Title="S">\n')
    for i in range(400000):
        f.write('<Row TeileID="5" Label="L%d" Amount="2" M1="%d" M2="200" Comments="row %d"/>\n' % (i, i, i))
    f.write('</Sheet></Job></Root>\n')
PY
# 2b. One row of a million attributes, all on one line.
python3 - "$WORK/wide.xml" <<'PY' || fail "wide.xml could not be made"
import sys
with open(sys.argv[1], "w") as f:
    f.write('<Root><Catalog Name="x" Version="0"/><Job Job_Title="Wide"><Sheet Sheet_Title="S"><Row TeileID="5"')
    f.write("".join(' a%d="1"' % i for i in range(1000000)))
    f.write('/></Sheet></Job></Root>')
PY
# 3. and 4. A job list padded with empty comments, all on one line: long to read, its tree small.
{
    printf '<Root><Catalog Name="x" Version="0"/><Job Job_Title="Long"><Sheet Sheet_Title="S"><Row TeileID="5"/></Sheet></Job>'
    yes '<!----><!----><!----><!----><!----><!----><!----><!----><!----><!---->' | head -n 3000000 | tr -d '\n'
    printf '</Root>'
} > "$WORK/long.xml" || fail "long.xml could not be made"
echo "files: $(stat -c '%n %s bytes' "$WORK/deep.xml" "$WORK/rows.xml" "$WORK/wide.xml" "$WORK/long.xml" | tr '\n' ';')"
JOBS_BEFORE=$(sqlite3 "$WORK/db/Jobs.mdb" "SELECT count(*) FROM Jobs") || fail "Jobs.mdb does not read"

openbox > /dev/null 2>&1 &
OPENBOX=$!
sleep 1

# A visible window of the program with exactly the title $1, its id on standard output.
program_window() {
    local w
    w=$(windows_titled "$1" | head -n 1)
    [ -n "$w" ] && echo "$w"
}
# Waits up to $2 hundredths of a second for the window titled $1, sampling the memory.
wait_window() {
    local i
    for i in $(seq 1 "$2"); do
        program_window "$1" && return 0
        sample_rss
        sleep 0.01
    done
    return 1
}
# Alt+J, I in the job manager, the path typed into the file dialog once it is the active window;
# T0 when Return is sent.
import_file() {
    local i
    xdotool windowactivate --sync "$MANAGER" 2>/dev/null
    xdotool key --delay 200 alt+j i
    for i in $(seq 1 100); do
        [ "$(xdotool getactivewindow 2>/dev/null)" != "$MANAGER" ] && break
        sleep 0.1
    done
    [ "$(xdotool getactivewindow 2>/dev/null)" != "$MANAGER" ] || fail "no file dialog after Alt+J, I"
    sleep 0.5
    xdotool type --delay 5 "$1"
    sleep 0.3
    T0=$(now_ms)
    xdotool key Return
}
# The box of the import: a window titled "XML Import" within $1 hundredths of a second; Return
# closes it. No progress window may have shown meanwhile when $2 is "quick".
answer_box() {
    local i seen=""
    for i in $(seq 1 "$1"); do
        program_window "Import" > /dev/null && seen=1
        BOX=$(program_window "XML Import") && break
        sample_rss
        sleep 0.01
    done
    [ -n "${BOX:-}" ] || fail "no box of the import within $(( $1 / 100 )) s ($3)"
    echo "$3: the box after $(( $(now_ms) - T0 )) ms"
    [ "${2:-}" = "quick" ] && [ -n "$seen" ] && fail "a progress window showed for $3"
    "$BIN/screengrab" "$SHOTS/xml_import_$4.png" || fail "screenshot failed"
    xdotool windowactivate --sync "$BOX" 2>/dev/null
    xdotool key Return
    for i in $(seq 1 50); do program_window "XML Import" > /dev/null || break; sleep 0.1; done
    program_window "XML Import" > /dev/null && fail "the box of $3 stayed after Return"
    BOX=""
}
# Waits for the progress window of a long import: not before 2 s, and within 10 s.
progress_window() {
    local t
    wait_window "Import" 1000 > /dev/null || fail "no progress window within 10 s"
    t=$(( $(now_ms) - T0 ))
    echo "the progress window after $t ms"
    [ "$t" -ge 1900 ] || fail "the progress window showed after $t ms, before 2 s"
    PROGRESS=$(program_window "Import")
}

start_sandbox_program
xdotool key ctrl+j
for i in $(seq 1 100); do MANAGER=$(program_window "Job manager") && break; sleep 0.1; done
[ -n "${MANAGER:-}" ] || fail "the job manager did not open"
sleep 1
BASE=$(rss_kb)

# 1. Deep.
import_file "$WORK/deep.xml"
answer_box 300 quick "the deep file" deep

# 2. Beyond the bound.
import_file "$WORK/rows.xml"
answer_box 3000 "" "the file beyond the bound" bound

# 2b. Wide.
import_file "$WORK/wide.xml"
answer_box 300 quick "the row of a million attributes" wide

# 3. Long: Cancel.
import_file "$WORK/long.xml"
progress_window
sleep 0.5
"$BIN/screengrab" "$SHOTS/xml_import_progress.png" || fail "screenshot failed"
eval "$(xdotool getwindowgeometry --shell "$PROGRESS")"
# Cancel stands centred at the foot of the window.
xdotool mousemove --window "$PROGRESS" $(( WIDTH / 2 )) $(( HEIGHT - 24 )) click 1
LIMIT=$(time_limit 1000)
T1=$(now_ms)
while program_window "Import" > /dev/null; do
    [ $(( $(now_ms) - T1 )) -gt "$LIMIT" ] && fail "the progress window stayed more than a second ($LIMIT ms here) after Cancel"
    sample_rss
    sleep 0.02
done
echo "Cancel: the reading ended after $(( $(now_ms) - T1 )) ms"
T0=$T1
answer_box 300 "" "the cancelled import (from Cancel)" cancelled

# 4. Long: SIGTERM.
import_file "$WORK/long.xml"
progress_window
sleep 0.5
sample_rss
T1=$(now_ms)
kill -TERM "$PID"
LIMIT=$(time_limit 2000)
wait_end "$LIMIT" || fail "the program ran on for more than 2 s ($LIMIT ms here) after SIGTERM"
echo "SIGTERM: the program ended after $(( $(now_ms) - T1 )) ms"
[ "$RC" -eq 0 ] || fail "exit code $RC after SIGTERM"

JOBS_AFTER=$(sqlite3 "$WORK/db/Jobs.mdb" "SELECT count(*) FROM Jobs") || fail "Jobs.mdb does not read"
[ "$JOBS_AFTER" -eq "$JOBS_BEFORE" ] || fail "jobs before $JOBS_BEFORE, after $JOBS_AFTER"
echo "resident memory: $BASE kB before the imports, at most $MAXRSS kB (bound $BOUND_MB MB)"
ALLOWED_KB=$(( BOUND_MB * 1024 ))
ldd "$BIN/Kestrin" 2>/dev/null | grep -q libasan && ALLOWED_KB=$(( ALLOWED_KB * 2 ))
[ $(( MAXRSS - BASE )) -le "$ALLOWED_KB" ] || fail "the process grew by $(( MAXRSS - BASE )) kB"
echo "screenshots: $SHOTS/xml_import_*.png"
exit 0

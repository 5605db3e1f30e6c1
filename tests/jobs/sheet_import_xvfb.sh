#!/usr/bin/env bash
# The sheet's import of a long parts list as a user meets it, and the ways to stop it (run under
# tests/support/under_xvfb.sh, with openbox and xdotool): Kestrin starts on a copy of the demo files with the title of
# a job whose sheet is empty; Alt+E, H, I opens the import's file dialog on the demo's CSV parts
# list filter, and the path of a list of 20,000 parts (made here) is typed. The import's one
# progress window runs over the file and its records read (about its first two fifths), the
# rows' checks (to about three fifths) and calculation and their write, each step's share of the bar
# as long as the step takes; barwatch reads its bar as the X server shows it.
#   1. Undisturbed: while the window shows, the bar never goes back, never stands for an eighth
#      of the window's time (or a second, for a quick import), stays within 35 points of the share
#      of that time gone by, and moves while the rows are stored (while the jobs file's journal
#      stands); every row is stored. Each judgement is against the run's own time, so a busy
#      machine, which makes the import slower, does not change the verdict.
#   2. Cancel clicked once the bar has passed 50 % (the records read, the checks under way): the
#      window closes within a second, no box, nothing more is stored.
#   3. SIGTERM while the rows are stored (once the journal stands: nothing is written before): the
#      program ends within three seconds with exit code 0 and nothing of the import is stored.
#   4. A new start, SIGTERM once the bar has passed 50 %: the same.
# The rows are counted by sqlite3. Before, the bar stood at 99 % from the last record read to the
# end, SIGTERM then ended the program only once every row was stored, and Cancel was not taken;
# later the reading took two thirds of the time and two ninths of the bar.
#   sheet_import_xvfb.sh <build/bin> <folder of the screenshots> <build/demo-files>
set -u
BIN="$1"
SHOTS="$2"
DEMO="$3"
WORK="$(mktemp -d)"
ROWS=20000

mkdir -p "$SHOTS"
. "$(dirname "$0")/../support/program_sandbox.sh"
program_sandbox_end
BARWATCH=""
trap '[ -n "$BARWATCH" ] && kill "$BARWATCH" 2>/dev/null; program_sandbox_cleanup' EXIT
make_program_sandbox "$WORK" "$DEMO"
cat >> "$WORK/config/Orvik/Kestrin.ini" <<INI
[Import History]
Last Import FilterID=1
INI
sandbox_job "Halle 7"
awk -v n=$ROWS 'BEGIN { print "POS;KZ;MENGE;A;B;L;BEZ"
                        for (i = 1; i <= n; i++) printf "%d;100;%d;%d;300;1500;Strang %d\n", i, 1 + i % 9, 200 + i % 700, i }' \
    > "$WORK/list.csv" || fail "the list could not be made"

openbox > /dev/null 2>&1 &
OPENBOX=$!
sleep 1

journal() { [ -e "$JOBS-journal" ]; }
# The bar as barwatch read it last (-1 before its first reading).
bar() { local b; b=$(tail -n 1 "$WORK/bar.log" 2>/dev/null | cut -d' ' -f2); echo "${b:--1}"; }

# Sends Edit > Sheet > Import to the job window, types the list's path into the file dialog and
# waits for the progress window (PROGRESS, its geometry in WIDTH and HEIGHT); barwatch watches its
# bar into bar.log. T0 when Return is sent.
start_import() {
    local dialog
    : > "$WORK/bar.log"
    xdotool windowactivate --sync "$MAIN" 2>/dev/null
    xdotool key --delay 300 alt+e h i
    dialog=$(new_window "Import" 1000) || fail "no file dialog after Alt+E, H, I"
    sleep 0.5
    xdotool type --delay 5 "$WORK/list.csv"
    sleep 0.3
    T0=$(now_ms)
    xdotool key Return
    PROGRESS=$(new_window "Import" 2000 "$dialog") || fail "no progress window within 20 s"
    eval "$(xdotool getwindowgeometry --shell "$PROGRESS")"
    "$BIN/barwatch" "$PROGRESS" 300000 > "$WORK/bar.log" 2> /dev/null &
    BARWATCH=$!
}
# Waits up to $1 seconds for the bar to reach $2 percent.
wait_bar() {
    local t
    t=$(now_ms)
    while [ "$(bar)" -lt "$2" ]; do
        [ $(( $(now_ms) - t )) -gt $(( $1 * 1000 )) ] && fail "the bar did not reach $2 % within $1 s (it stands at $(bar) %)"
        kill -0 "$PID" 2>/dev/null || fail "the program ended"
        sleep 0.02
    done
}

# SIGTERM ($1 says when): the program must end within three seconds with exit code 0, and nothing
# of the import may be stored.
term_import() {
    term_within 3000 "$1 (the bar at $(bar) %)"
    kill "$BARWATCH" 2>/dev/null
    wait "$BARWATCH" 2>/dev/null
    [ "$(stored)" = "$ROWS" ] || fail "$(stored) rows stored after SIGTERM $1, not $ROWS"
}

# 1. Undisturbed.
start_sandbox_program "Halle 7"
start_import
JOURNAL_FROM="" JOURNAL_TO="" SHOT=""
while ! gone "$PROGRESS"; do
    t=$(now_ms)
    if journal; then
        if [ -z "$JOURNAL_FROM" ]; then
            JOURNAL_FROM=$t
            "$BIN/screengrab" "$SHOTS/sheet_import_storing.png" || fail "screenshot failed"
        fi
        JOURNAL_TO=$t
    fi
    if [ -z "$SHOT" ] && [ "$(bar)" -ge 30 ]; then
        "$BIN/screengrab" "$SHOTS/sheet_import_checks.png" || fail "screenshot failed"
        SHOT=1
    fi
    [ $(( t - T0 )) -gt 240000 ] && fail "the import lasted more than four minutes"
    sleep 0.01
done
END=$(now_ms)
BOX=$(new_window "Import" 1000 "$PROGRESS") || fail "no box after the import"
"$BIN/screengrab" "$SHOTS/sheet_import_done.png" || fail "screenshot failed"
xdotool windowactivate --sync "$BOX" 2>/dev/null
xdotool key Return
kill "$BARWATCH" 2>/dev/null
wait "$BARWATCH" 2>/dev/null
echo "undisturbed: the progress window for $(( END - T0 )) ms, the journal from $(( ${JOURNAL_FROM:-$T0} - T0 )) to $(( ${JOURNAL_TO:-$T0} - T0 )) ms"
echo "the bar: $(awk -v t0="$T0" '{ printf "%d%%@%dms ", $2, $1 - t0 }' "$WORK/bar.log" | tail -c 400)"
[ -n "$JOURNAL_FROM" ] || fail "the progress window closed before the rows were stored (no journal while it showed)"
# While its window showed (from the first reading to its close): the longest time the bar stood,
# against the window's time; how far it strayed from the share of that time gone by; whether it
# went back; its readings while the rows were stored (the journal's span, with the 20 ms of a
# reading on either side).
awk -v end="$END" -v from="$JOURNAL_FROM" -v to="$JOURNAL_TO" '
    NR == 1 { first = $1; last = $1 }
    { if ($1 - last > stood) stood = $1 - last; last = $1
      if ($1 >= from - 20 && $1 <= to + 20) storing++
      if ($2 < top) back++
      if ($2 > top) top = $2
      t[NR] = $1; p[NR] = $2 }
    END { if (end - last > stood) stood = end - last
          span = end - first
          for (i = 1; i <= NR; i++) { d = p[i] - 100 * (t[i] - first) / span; if (d < 0) d = -d; if (d > stray) stray = d }
          allowed = span / 8 > 1000 ? span / 8 : 1000
          printf "the bar stood at most %d ms of %d ms (allowed %d), strayed at most %d points from the time, went back %d times; %d readings while the rows were stored, %d %% at most\n", stood, span, allowed, stray, back, storing, top
          exit !(stood <= allowed && stray <= 35 && back == 0 && storing >= 2 && top >= 95) }' "$WORK/bar.log" \
    || fail "the bar stood, strayed from the time, went back or did not move while the rows were stored"
[ "$(stored)" = "$ROWS" ] || fail "$(stored) rows stored, not $ROWS"

# 2. Cancel once the checks are under way.
start_import
wait_bar 60 50
B=$(bar)
xdotool mousemove --window "$PROGRESS" $(( WIDTH / 2 )) $(( HEIGHT - 24 )) click 1
T1=$(now_ms)
while ! gone "$PROGRESS"; do
    [ $(( $(now_ms) - T1 )) -gt 1000 ] && fail "the progress window stayed more than a second after Cancel"
    sleep 0.01
done
echo "Cancel at $B %: the window closed after $(( $(now_ms) - T1 )) ms"
kill "$BARWATCH" 2>/dev/null
wait "$BARWATCH" 2>/dev/null
new_window "Import" 100 "$PROGRESS" > /dev/null && fail "a box came after Cancel"
[ "$(stored)" = "$ROWS" ] || fail "$(stored) rows stored after Cancel, not $ROWS"

# 3. SIGTERM while the rows are stored.
start_import
while ! journal; do
    [ $(( $(now_ms) - T0 )) -gt 240000 ] && fail "the rows were not stored within four minutes"
    kill -0 "$PID" 2>/dev/null || fail "the program ended"
    sleep 0.005
done
term_import "while the rows were stored"

# 4. A new start, SIGTERM once the checks are under way.
start_sandbox_program "Halle 7"
start_import
wait_bar 60 50
term_import "during the checks"
[ -e "$JOBS-journal" ] && fail "the jobs file's journal was left behind"
echo "screenshots: $SHOTS/sheet_import_*.png"
exit 0

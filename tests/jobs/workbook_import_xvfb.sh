#!/usr/bin/env bash
# The sheet's import of a workbook whose worksheet part is long to read, as a user meets it (run
# under tests/support/under_xvfb.sh, with openbox and xdotool): a parts list of 2,000 rows whose row tags carry 2,500
# attributes each (every tag below the bound of 10,000), 48 MB of XML, which Qt's reader takes
# many seconds for (it checks a tag's attributes against each other). Kestrin starts on a copy of
# the demo files with the title of a job whose sheet is empty; its catalogue holds the demo's
# workbook filter without its "Excel Sheet", so that the worksheet dialog asks. Edit > Sheet >
# Import (Alt+E, H, I; in German Alt+B, B, I), the file's path typed into the file dialog, the
# worksheet dialog's "Liste$" taken with Return. The read of the worksheet is the first step under
# the import's progress window, whose bar barwatch reads as the X server shows it:
#   1. Esc: the window shows within 3 s of the worksheet dialog's OK (before, the whole part was
#      read first, and no window showed for as long as that took: about 15 s here), its bar moves
#      while the part is read, and Esc in it closes it within a second without a box.
#   2. A click on its Cancel: the same.
#   3. SIGTERM while the part is read: the program ends within 2 s with exit code 0.
#   4. A new start in German: the window shows and moves, and Esc closes it.
# Nothing of a stopped import is stored (sqlite3). Pictures of the window in both languages.
#   workbook_import_xvfb.sh <build/bin> <folder of the screenshots> <build/demo-files>
set -u
BIN="$1"
SHOTS="$2"
DEMO="$3"
WORK="$(mktemp -d)"

mkdir -p "$SHOTS"
. "$(dirname "$0")/../support/program_sandbox.sh"
program_sandbox_end
BARWATCH=""
trap '[ -n "$BARWATCH" ] && kill "$BARWATCH" 2>/dev/null; program_sandbox_cleanup' EXIT
make_program_sandbox "$WORK" "$DEMO"
# The demo's workbook filter (21) as filter 41 without its sheet: the worksheet dialog asks.
sqlite3 "$WORK/db/RiduVez.kdb" "INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL)
                                  VALUES (41, 'Stückliste Arbeitsmappe', 'Parts list workbook', 1, '');
                                INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment)
                                  SELECT 41, \"Key\", InternalField, Assignment FROM ImportFields
                                  WHERE FilterID = 21 AND InternalField <> 'Excel Sheet' ORDER BY rowid;" \
    || fail "the filter could not be made"
cat >> "$WORK/config/Orvik/Kestrin.ini" <<INI
[Import History]
Last Import FilterID=41
INI
sandbox_job "Halle 7"
python3 "$(dirname "$0")/../support/wide_workbook.py" "$WORK/wide.xlsx" 2000 2500 100 || fail "the workbook could not be made"

openbox > /dev/null 2>&1 &
OPENBOX=$!
sleep 1

# The menu keys ($1), the workbook's path typed into the file dialog (titled $2), Return in the
# worksheet dialog (titled $3); the progress window (PROGRESS, its geometry in WIDTH and HEIGHT)
# must show within 3 s of that Return (T0). barwatch watches its bar into bar.log.
start_import() {
    local dialog sheet
    : > "$WORK/bar.log"
    xdotool windowactivate --sync "$MAIN" 2>/dev/null
    xdotool key --delay 300 $1
    dialog=$(new_window "$2" 1000) || fail "no file dialog ($2) after $1"
    sleep 0.5
    xdotool type --delay 5 "$WORK/wide.xlsx"
    sleep 0.3
    xdotool key Return
    sheet=$(new_window "$3" 1000) || fail "no worksheet dialog ($3)"
    sleep 0.3
    T0=$(now_ms)
    xdotool key Return
    PROGRESS=$(new_window "Import" 300 "$dialog") || fail "no progress window within 3 s of the worksheet dialog's OK"
    echo "the progress window $(( $(now_ms) - T0 )) ms after the worksheet dialog's OK"
    eval "$(xdotool getwindowgeometry --shell "$PROGRESS")"
    "$BIN/barwatch" "$PROGRESS" 300000 > "$WORK/bar.log" 2> /dev/null &
    BARWATCH=$!
}
# The bar while the worksheet is read for $1 seconds, from a second after the window showed: it
# must have moved (its filled pixels) at least three times and never have stood for half of that
# time. A picture into $2.
bar_moves() {
    local from
    sleep 1
    from=$(now_ms)
    "$BIN/screengrab" "$SHOTS/$2" || fail "screenshot failed"
    sleep "$1"
    gone "$PROGRESS" && fail "the progress window closed while the worksheet was read"
    awk -v from="$from" -v to="$(now_ms)" '
        $1 >= from { n++; if ($1 - last > stood && last) stood = $1 - last; last = $1; if (!first) first = $1 }
        END { if (first && first - from > stood) stood = first - from
              if (last && to - last > stood) stood = to - last
              if (!last) stood = to - from
              printf "the bar while the worksheet was read: %d moves in %d ms, it stood at most %d ms\n", n, to - from, stood
              exit !(n >= 3 && stood * 2 < to - from) }' "$WORK/bar.log" \
        || fail "the bar did not move while the worksheet was read"
}
# The progress window must close within a second of T1, without a box; nothing is stored.
closes() {
    while ! gone "$PROGRESS"; do
        [ $(( $(now_ms) - T1 )) -gt 1000 ] && fail "the progress window stayed more than a second after $1"
        kill -0 "$PID" 2>/dev/null || fail "the program ended"
        sleep 0.01
    done
    echo "$1: the window closed after $(( $(now_ms) - T1 )) ms"
    kill "$BARWATCH" 2>/dev/null
    wait "$BARWATCH" 2>/dev/null
    new_window "Import" 100 "$PROGRESS" > /dev/null && fail "a box came after $1"
    [ "$(stored)" = "0" ] || fail "$(stored) rows stored after $1"
}

start_sandbox_program "Halle 7"
# 1. Esc.
start_import "alt+e h i" "Import" "Excel Import"
bar_moves 4 workbook_import_reading.png
xdotool key Escape
T1=$(now_ms)
closes "Esc"

# 2. Cancel, a click at the foot of the window.
start_import "alt+e h i" "Import" "Excel Import"
bar_moves 4 workbook_import_reading.png
xdotool mousemove --window "$PROGRESS" $(( WIDTH / 2 )) $(( HEIGHT - 24 )) click 1
T1=$(now_ms)
closes "Cancel"

# 3. SIGTERM while the worksheet is read.
start_import "alt+e h i" "Import" "Excel Import"
sleep 2
term_within 2000 "while the worksheet was read"
kill "$BARWATCH" 2>/dev/null
wait "$BARWATCH" 2>/dev/null
[ "$(stored)" = "0" ] || fail "$(stored) rows stored after SIGTERM"

# 4. In German: Bearbeiten > Blatt > Importieren, the dialogs "Importieren" and "Excel-Import".
# German (locale 1031) in the user's settings, which the first start gave a [Settings] section.
sed -i '/^Language=/d; s/^\[Settings\]$/[Settings]\nLanguage=1031/' "$WORK/config/Orvik/Kestrin.ini"
grep -q '^Language=1031' "$WORK/config/Orvik/Kestrin.ini" || printf '[Settings]\nLanguage=1031\n' >> "$WORK/config/Orvik/Kestrin.ini"
start_sandbox_program "Halle 7"
start_import "alt+b b i" "Importieren" "Excel-Import"
bar_moves 4 workbook_import_reading_deu.png
xdotool key Escape
T1=$(now_ms)
closes "Esc (German)"
stop_sandbox_program
echo "screenshots: $SHOTS/workbook_import_*.png"
exit 0

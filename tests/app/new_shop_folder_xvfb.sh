#!/usr/bin/env bash
# A new shop folder as a workstation meets it (run under tests/support/under_xvfb.sh, with openbox and xdotool): the
# machine settings name a folder holding only the catalogue RiduVez.kdb and its reference
# description, and as data folder an empty folder inside it.
# In English and in German the first start, its boxes answered unattended on standard error,
# makes Jobs.mdb and Prod.mdb there from their structure descriptions (the sqlite3 shell finds
# the tables of the demo files in intact files), records their structure versions and opens the
# catalogue: no box at all, no word of a file not found in either language. A second start with
# real boxes shows none beside the main window; with a folder of screenshots it leaves a picture
# of the window (the catalogue pane filled) there.
# Then, in English: a folder whose Jobs.mdb holds a job but that has no Prod.mdb keeps the job
# and gets Prod.mdb; a Prod.mdb of 0 bytes is made anew.
# Before, every start said in English "Could not find file '<folder>/Prod.mdb'." in a box titled
# in the user's language, Jobs.mdb was made only after it, Prod.mdb never, and the catalogue
# stayed closed, at the second start too.
#   new_shop_folder_xvfb.sh <build/bin> <folder of the screenshots> <build/demo-files>
set -u
BIN="$1"
SHOTS="$2"
DEMO="$3"
WORK="$(mktemp -d)"
mkdir -p "$SHOTS"

. "$(dirname "$0")/../support/program_sandbox.sh"
program_sandbox_end

openbox > /dev/null 2>&1 &
OPENBOX=$!
sleep 1

SHOP="$WORK/db"
tables() { sqlite3 "$1" "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name)"; }
# The words of message $1 in language file $2 that stand beside its first insert.
words() { sed -n "s/^$1 = //p" "$BIN/Kestrin_$2.lng" | head -1 | sed 's/%1/\n/' | awk 'length > 8' ; }

# The sandbox afresh: the shop folder with the catalogue and its reference description only, an
# empty data folder inside it, the profile's language $1.
prepare() {
    rm -rf "$WORK/db" "$WORK/config" "$WORK/data"
    make_program_sandbox "$WORK" "$DEMO"
    rm -f "$SHOP/Jobs.mdb" "$SHOP/Prod.mdb" "$SHOP/Jobs.img" "$SHOP/Prod.img" "$SHOP/Invoices.img"
    mkdir "$SHOP/Daten"
    cat > "$WORK/machine.ini" <<INI
[Config]
Catalog Database Path=$SHOP
Catalog Database Name=RiduVez.kdb
Open Catalog=1
Data Path=$SHOP/Daten
INI
    printf '[Settings]\nLanguage=%s\n' "$1" >> "$WORK/config/Orvik/Kestrin.ini"
}

# A start with its boxes answered unattended on standard error, the window real; SIGTERM ends it.
start_unattended() {
    KESTRIN_HEADLESS=1 QT_QPA_PLATFORM=xcb start_sandbox_program
    stop_sandbox_program
}

# No box was answered and nothing said a file was not found, in either language.
expect_quiet() {
    local lng w
    grep -q "^\[" "$WORK/err" && fail "$1: a box was shown"
    grep -qi "could not find" "$WORK/err" && fail "$1: a file was not found"
    for lng in ENU DEU; do
        while IFS= read -r w; do
            grep -qF -- "$w" "$WORK/err" && fail "$1: a file was not found ($lng)"
        done < <(words 61250 $lng)
    done
}

# Both databases stand in the shop folder with the tables of the demo files, intact, and the
# structure check recorded their versions.
expect_databases() {
    local f
    for f in Jobs Prod; do
        [ -f "$SHOP/$f.mdb" ] || fail "$1: $f.mdb was not made"
        [ "$(tables "$SHOP/$f.mdb")" = "$(tables "$DEMO/$f.mdb")" ] \
            || fail "$1: $f.mdb holds the tables '$(tables "$SHOP/$f.mdb")'"
        [ "$(sqlite3 "$SHOP/$f.mdb" 'PRAGMA integrity_check')" = ok ] || fail "$1: $f.mdb is not intact"
        grep -qi "^$f *= *1.109" "$SHOP/update.inf" || fail "$1: the structure version of $f.mdb was not recorded"
    done
}

for language in 1033 1031; do
    lng=ENU; [ "$language" = 1031 ] && lng=DEU
    prepare "$language"
    start_unattended
    expect_quiet "$lng, first start"
    expect_databases "$lng, first start"
    echo "$lng: the first start made $(tables "$SHOP/Jobs.mdb") and $(tables "$SHOP/Prod.mdb") without a box"

    # The second start, with real boxes: the main window alone.
    start_sandbox_program
    for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null); do
        [ "$w" = "$MAIN" ] || fail "$lng, second start: a window \"$(xdotool getwindowname "$w")\" beside the main window"
    done
    "$BIN/screengrab" "$SHOTS/new_shop_folder_$lng.png" || fail "the screenshot failed"
    stop_sandbox_program
    expect_quiet "$lng, second start"
    expect_databases "$lng, second start"
    echo "$lng: the second start showed the main window alone ($SHOTS/new_shop_folder_$lng.png)"
done

# A job in Jobs.mdb and no Prod.mdb: the job stays, Prod.mdb is made.
prepare 1033
cp "$DEMO/Jobs.mdb" "$SHOP/Jobs.mdb"
sqlite3 "$SHOP/Jobs.mdb" "INSERT INTO Jobs (JobID, Job_Title) VALUES (7, 'Halle 7')" || fail "no job written"
start_unattended
expect_quiet "Jobs.mdb alone"
expect_databases "Jobs.mdb alone"
[ "$(sqlite3 "$SHOP/Jobs.mdb" 'SELECT JobID, Job_Title FROM Jobs')" = "7|Halle 7" ] || fail "Jobs.mdb alone: the job was not kept"
echo "Jobs.mdb alone: its job kept, Prod.mdb made"

# A Prod.mdb of 0 bytes is made anew.
prepare 1033
: > "$SHOP/Prod.mdb"
start_unattended
expect_quiet "an empty Prod.mdb"
expect_databases "an empty Prod.mdb"
echo "an empty Prod.mdb: made anew"
exit 0

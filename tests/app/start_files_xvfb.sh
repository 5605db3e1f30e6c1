#!/usr/bin/env bash
# Start files that are no regular files, as a user meets them (run under tests/support/under_xvfb.sh, with openbox and
# xdotool): Kestrin starts on a copy of the demo files (the pristine ones of build/demo-files) whose
#   jobs database, production database or invoice database is a named pipe, whose production
#   database is a link to /dev/zero, or whose language file in force (German) is a named pipe or
#   3 GB long, whose jobs database's reference description (Jobs.img) is a named pipe, or whose
#   update.inf beside the databases is a link loop; or with a job data file of 2,147,483,647 zero
#   bytes named on the command line.
# Each case starts twice:
#   1. its boxes answered unattended and written to standard error, the window real: within 20 s
#      the file is refused by its name and the main window is up; SIGTERM ends the program within
#      ten seconds, exit code 0;
#   2. with real message boxes: the refusal's box stands on the screen within 20 s. A database's
#      or job data file's box waits while SIGTERM arrives: the program ends within ten seconds,
#      exit code 0. The language's box is answered with Return: the main window comes up, and
#      SIGTERM ends it.
# Before, the program waited for a writer of the pipe for ever and took no notice of SIGTERM, took
# /dev/zero for an empty production database and offered to bring its structure up to date,
# spoke English without a word when the German file could not be read, read a language file of
# 3 GB into memory, read the job data file of zeros for most of a minute before naming it, and
# passed over the reference description and update.inf without a word.
# Then eleven starts while the jobs database is renamed in and out of its name with a named pipe
# (a copy and a new pipe in turn): each is sent SIGTERM at another moment of its start and ends
# within ten seconds (exit code 0; or, before its answer to the signal is set up, by the signal),
# without the start's last resort (61160), where 3 of 11 waited in the database's open for ever.
#   start_files_xvfb.sh <build/bin> <build/demo-files>
set -u
BIN="$1"
DEMO="$2"
WORK="$(mktemp -d)"

. "$(dirname "$0")/../support/program_sandbox.sh"
program_sandbox_end

openbox > /dev/null 2>&1 &
OPENBOX=$!
sleep 1

text() { sed -n "s/^$1 = //p" "$BIN/Kestrin_ENU.lng" | head -1; }
OPEN_CATALOGUE=$(text 1022)
STRUCTURE=$(text 1363 | cut -d' ' -f1-4)
NOT_REGULAR=$(text 61008 | sed 's/^%1 //')
TOO_LONG=$(text 61009 | sed 's/.*%2 \(.*\) %3.*/\1/')
NO_BLOCK=$(text 61057)
LOOP=$(text 61164 | sed 's/^%1 //')
LAST_RESORT=$(text 61160 | cut -d' ' -f1-7)

# Waits up to 20 s until standard error holds the text $1; false when it does not.
said_within() {
    local i
    for i in $(seq 1 200); do
        grep -qF -- "$1" "$WORK/err" && return 0
        kill -0 "$PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
# Waits up to 20 s until a visible window of the program has a name that matches $1; its id in BOX.
window_within() {
    local i
    for i in $(seq 1 200); do
        BOX=$(xdotool search --all --onlyvisible --pid "$PID" --name "$1" 2>/dev/null | head -1)
        [ -n "$BOX" ] && return 0
        kill -0 "$PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
start_program() {   # the names of the command line
    "$WORK/prog/Kestrin" "$@" 2> "$WORK/err" &
    PID=$!
    STARTED=$(date +%s%N)
}
elapsed_ms() { echo $(( ($(date +%s%N) - STARTED) / 1000000 )); }

# The sandbox afresh, a program folder of its own in it (its language files are start files too),
# with the bad file $2 made by $1 (pipe, a link to /dev/zero, a sparse file of 3 GB or of
# 2^31 - 1 bytes), the profile's language $3.
prepare() {
    rm -rf "$WORK/db" "$WORK/config" "$WORK/data" "$WORK/prog"
    make_program_sandbox "$WORK" "$DEMO"
    mkdir -p "$WORK/prog"
    for f in Kestrin libkestrin.so Kestrin_ENU.lng Kestrin_DEU.lng RiduVez.img Jobs.img Prod.img Invoices.img; do
        cp "$BIN/$f" "$WORK/prog/" || fail "$BIN/$f could not be copied"
    done
    rm -f "$2"
    case "$1" in
        pipe) mkfifo "$2" ;;
        zero) ln -s /dev/zero "$2" ;;
        big) truncate -s 3G "$2" ;;
        zeros) truncate -s 2147483647 "$2" ;;
        loop) ln -s "$(basename "$2")" "$2" ;;
    esac || fail "$2 could not be made"
    [ "${3:-1033}" = 1031 ] && printf '[Settings]\nLanguage=1031\n' >> "$WORK/config/Orvik/Kestrin.ini"
}

run_case() {   # name, pipe|zero|big|zeros, file, language, what is said, why, names of the command line
    local name="$1" kind="$2" file="$3" language="$4" said="$5" why="$6" ms
    shift 6

    # 1. Boxes answered unattended, the window real.
    prepare "$kind" "$file" "$language"
    KESTRIN_HEADLESS=1 QT_QPA_PLATFORM=xcb start_program "$@"
    said_within "$said" || fail "$name: not refused by its name within 20 s"
    said_within "$why" || fail "$name: the refusal does not say why"
    said_within "Kestrin start-up:" || fail "$name: no main window within 20 s"
    ms=$(elapsed_ms)
    grep -qF -- "$STRUCTURE" "$WORK/err" && fail "$name: the structure question was asked"
    stop_sandbox_program
    echo "$name, unattended: refused by its name and the window up after $ms ms; SIGTERM ended it"

    # 2. Real message boxes.
    prepare "$kind" "$file" "$language"
    QT_QPA_PLATFORM=xcb start_program "$@"
    if [ "$language" = 1031 ]; then
        window_within "^Kestrin$" || fail "$name: no box within 20 s"   # not the main window
        ms=$(elapsed_ms)
        xdotool windowactivate --sync "$BOX" 2>/dev/null
        xdotool key Return
        said_within "Kestrin start-up:" || fail "$name: no main window after the box"
        stop_sandbox_program
        echo "$name, real boxes: the box stood after $ms ms; after Return the window came up, SIGTERM ended it"
    else
        window_within "${BOX_TITLE:-$OPEN_CATALOGUE}" || fail "$name: no box within 20 s"
        ms=$(elapsed_ms)
        stop_sandbox_program
        echo "$name, real boxes: the box stood after $ms ms; SIGTERM while it waited ended the program"
    fi
}

run_case "the jobs database a named pipe" pipe "$WORK/db/Jobs.mdb" 1033 "$WORK/db/Jobs.mdb" "$NOT_REGULAR"
run_case "the production database a named pipe" pipe "$WORK/db/Prod.mdb" 1033 "$WORK/db/Prod.mdb" "$NOT_REGULAR"
run_case "the invoice database a named pipe" pipe "$WORK/db/Invoices.mdb" 1033 "$WORK/db/Invoices.mdb" "$NOT_REGULAR"
run_case "the production database a link to /dev/zero" zero "$WORK/db/Prod.mdb" 1033 "$WORK/db/Prod.mdb" "$NOT_REGULAR"
run_case "the German language file a named pipe" pipe "$WORK/prog/Kestrin_DEU.lng" 1031 "$WORK/prog/Kestrin_DEU.lng" "$NOT_REGULAR"
run_case "the German language file 3 GB long" big "$WORK/prog/Kestrin_DEU.lng" 1031 "$WORK/prog/Kestrin_DEU.lng" "$TOO_LONG"
run_case "the jobs database's reference description a named pipe" pipe "$WORK/prog/Jobs.img" 1033 "$WORK/prog/Jobs.img" "$NOT_REGULAR"
run_case "update.inf beside the databases a link loop" loop "$WORK/db/update.inf" 1033 "$WORK/db/update.inf" "$LOOP"
BOX_TITLE="^$(text 1120)$" run_case "a job data file of zeros named on the command line" zeros "$WORK/zeros.kdf" 1033 \
    "$WORK/zeros.kdf" "$NO_BLOCK" "$WORK/zeros.kdf"

# The jobs database swapped for a named pipe during eleven starts.
prepare none "$WORK/none"
cp "$WORK/db/Jobs.mdb" "$WORK/db/Jobs.copy"
( while :; do
      cp "$WORK/db/Jobs.copy" "$WORK/db/Jobs.next" && mv -f "$WORK/db/Jobs.next" "$WORK/db/Jobs.mdb"
      mkfifo "$WORK/db/Jobs.pipe" && mv -f "$WORK/db/Jobs.pipe" "$WORK/db/Jobs.mdb"
  done ) &
SWAPPER=$!
trap 'kill $SWAPPER 2>/dev/null; program_sandbox_cleanup' EXIT
met=0
for i in $(seq 1 11); do
    KESTRIN_HEADLESS=1 QT_QPA_PLATFORM=xcb start_program
    sleep "$(( i * 3 / 10 )).$(( i * 3 % 10 ))"
    kill -TERM "$PID"
    for k in $(seq 1 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$PID" 2>/dev/null; then
        fail "swap, start $i: SIGTERM did not end it within ten seconds (waits in $(cat /proc/$PID/wchan 2>/dev/null))"
    fi
    wait "$PID"
    rc=$?
    PID=""
    grep -qF -- "$LAST_RESORT" "$WORK/err" && fail "swap, start $i: the start waited until its last resort"
    if [ "$rc" -ne 0 ]; then
        [ "$rc" -eq 143 ] && ! grep -q "Kestrin start-up:" "$WORK/err" || fail "swap, start $i: exit code $rc"
    fi
    grep -qF -- "$WORK/db/Jobs.mdb $NOT_REGULAR" "$WORK/err" && met=$((met + 1))
done
kill "$SWAPPER" 2>/dev/null
wait "$SWAPPER" 2>/dev/null
echo "the jobs database swapped for a named pipe: 11 starts ended by SIGTERM within ten seconds, $met of them met the pipe"
exit 0

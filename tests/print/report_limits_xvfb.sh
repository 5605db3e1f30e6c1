#!/usr/bin/env bash
# Report definitions that reach for the whole program, as a user meets them (run under tests/support/under_xvfb.sh,
# with openbox and xdotool): Kestrin starts on a copy of the demo files (the pristine ones of
# build/demo-files), its boxes answered unattended and written to standard error, and the keys
# Alt+C, V, Return choose Catalogue > Catalogue report preview > Parts of the catalogue while
# report 9000 reads
#   1. PRAGMA hard_heap_limit=300000: the statement is refused (60888) and changes nothing
#      beyond it: Catalogue > Re-open catalogue (Alt+C, R) opens the catalogue again;
#   2. a value of a gigabyte, 3. a string doubled 31 times, 4. json_group_array over 2 GB of
#      values, 5. printf() of a gigabyte, 6. and 7. printf() and format() of a gigabyte written
#      in the SQL line itself (a '%' and commas after its first one: once cut at the first comma,
#      the preview showing the column names in place of the values), each under the default
#      Report Memory of 256 MB: the query stops with 60965, and the process's peak memory (VmHWM,
#      set back before each) stays within 256 MB above what it held before.
#   report_limits_xvfb.sh <build/bin> <build/demo-files>
set -u
BIN="$1"
DEMO="$2"
WORK="$(mktemp -d)"

. "$(dirname "$0")/../support/program_sandbox.sh"
program_sandbox_end
make_program_sandbox "$WORK" "$DEMO"
export KESTRIN_HEADLESS=1 QT_QPA_PLATFORM=xcb
# Report 9000 with another SQL line.
quoted() { local q="'"; printf "%s" "${1//$q/$q$q}"; }
set_query() {
    sqlite3 "$WORK/db/RiduVez.kdb" \
        "UPDATE Reports SET Body = replace(Body, '$(quoted "$1")', '$(quoted "$2")') WHERE ReportID = 9000;" \
        || fail "the report could not be changed"
    sqlite3 "$WORK/db/RiduVez.kdb" "SELECT Body FROM Reports WHERE ReportID = 9000" | grep -qF "$2" \
        || fail "report 9000 does not read $2"
}
ORIGINAL='SQL = SELECT TeileID, AliasID, Felder FROM Teile ORDER BY AliasID'
PRAGMA='SQL = PRAGMA hard_heap_limit=300000'
# printf()'s query, whose '%' and commas would make it a format, comes from a format of its own
# (quoted, a list of one), led by "!": its evaluation ends there.
HUGE='SQL = SELECT 1 AS TeileID, 1 AS AliasID, zeroblob(1000000000) AS Felder'
DOUBLED='SQL = "WITH RECURSIVE d(n, s) AS (SELECT 0, '"'x'"' UNION ALL SELECT n + 1, s || s FROM d WHERE n < 31) SELECT n AS TeileID, n AS AliasID, s AS Felder FROM d"'
AGGREGATE='SQL = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2097152) SELECT 1 AS TeileID, 1 AS AliasID, json_group_array(hex(zeroblob(500))) AS Felder FROM c"'
PRINTF='SQL = BigPrintf'
PRINTF_LINE="SQL = SELECT 1 AS TeileID, 1 AS AliasID, printf('%.*c', 1000000000, 'x') AS Felder"
FORMAT_LINE="SQL = SELECT 1 AS TeileID, 1 AS AliasID, format('%-*s', 1000000000, 'x') AS Felder"
PRINTF_FORMAT='[Formats]
BigPrintf = "!SELECT 1 AS TeileID, 1 AS AliasID, printf('"'%%.*c', 1000000000, 'x'"') AS Felder",'
set_query "$ORIGINAL" "$PRAGMA"
set_query "[Formats]" "$PRINTF_FORMAT"

openbox > /dev/null 2>&1 &
OPENBOX=$!
sleep 1

# Waits up to $2 tenths of a second until standard error holds the text $1.
said() {
    local i
    for i in $(seq 1 "$2"); do
        grep -qF -- "$1" "$WORK/err" && return 0
        kill -0 "$PID" 2>/dev/null || fail "the program ended"
        sleep 0.1
    done
    return 1
}
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$PID/status" 2>/dev/null || echo 0; }
resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$PID/status" 2>/dev/null || echo 0; }
bound_said() { grep -c "Report Memory" "$WORK/err"; }

start_sandbox_program

# 1. The pragma is refused, and the catalogue opens again afterwards.
xdotool key --delay 300 alt+c v Return
said "(PRAGMA hard_heap_limit)" 100 || fail "the pragma was not refused"
grep -qi "out of memory" "$WORK/err" && fail "the report ran out of memory"
LINES=$(wc -l < "$WORK/err")
xdotool windowactivate --sync "$MAIN" 2>/dev/null
xdotool key --delay 300 alt+c r
sleep 3
tail -n +"$((LINES + 1))" "$WORK/err" | grep -qiE "could not be opened|out of memory" \
    && fail "the catalogue did not open again"
echo "1. the pragma was refused; the catalogue opened again"

# 2.-5. With the catalogue opened again, each query stops at the memory bound: 60965 once more
# on standard error, and the process held no more than Report Memory above what it held before.
CURRENT="$PRAGMA"
stops_at_bound() {
    local before said peak i
    set_query "$CURRENT" "$2"
    CURRENT="$2"
    said=$(bound_said)
    echo 5 > "/proc/$PID/clear_refs" || fail "the peak memory could not be set back"
    before=$(resident_kb)
    xdotool windowactivate --sync "$MAIN" 2>/dev/null
    xdotool key --delay 300 alt+c v Return
    for i in $(seq 1 300); do
        [ "$(bound_said)" -gt "$said" ] && break
        kill -0 "$PID" 2>/dev/null || fail "$1: the program ended"
        sleep 0.1
    done
    [ "$(bound_said)" -gt "$said" ] || fail "$1: the query did not stop at the memory bound"
    grep -qi "out of memory" "$WORK/err" && fail "$1: a bare out of memory"
    peak=$(peak_kb)
    echo "$1: stopped at the bound; peak $peak kB, $((peak - before)) kB above the $before kB before"
    [ $((peak - before)) -le 262144 ] || fail "$1: the process grew by $((peak - before)) kB"
}
stops_at_bound "2. a value of a gigabyte" "$HUGE"
stops_at_bound "3. a string doubled 31 times" "$DOUBLED"
stops_at_bound "4. json_group_array over 2 GB" "$AGGREGATE"
stops_at_bound "5. printf() of a gigabyte" "$PRINTF"
stops_at_bound "6. printf() of a gigabyte in the SQL line itself" "$PRINTF_LINE"
stops_at_bound "7. format() of a gigabyte in the SQL line itself" "$FORMAT_LINE"

stop_sandbox_program
exit 0

#!/usr/bin/env bash
# A booked invoice printed as a user prints it (run under tests/support/under_xvfb.sh, with openbox and xdotool):
# Kestrin starts on a copy of the demo files with an invoice database holding invoice 1000 of
# job "Hall" and the invoice journal as a tool entry, for a user whose home folder holds 3,000
# entries. Alt+T, Return open Tools > Invoice journal; Alt+I, P, Return choose Invoice > Print >
# Invoice; Return, two seconds later, takes the print dialog's proposal, a PDF file in the PDF
# folder.
#   - The file proposed and written is "Kestrin 3D Factory - Invoice 1000.pdf", and pdftotext
#     reads the invoice's number in it.
#   - The program's own processor time (all its threads, /proc/<pid>/stat) from the menu key to
#     the box that names the file stays within a second: a page prints in well under it.
#   invoice_print_xvfb.sh <build/bin> <build/demo-files>
set -u
BIN="$1"
DEMO="$2"
WORK="$(mktemp -d)"

. "$(dirname "$0")/../support/program_sandbox.sh"
program_sandbox_end
make_program_sandbox "$WORK" "$DEMO"
cp "$DEMO/Invoices.mdb" "$WORK/db/" && chmod u+w "$WORK/db/Invoices.mdb" || fail "no invoice database"
cat >> "$WORK/machine.ini" <<INI
[Plugins]
Journal\\Menu ID=100
Journal\\Menu ENU=&Tools,Invoice journal
Journal\\Program Name=Invoicer.dll,Journal
INI
cat >> "$WORK/config/Orvik/Kestrin.ini" <<INI
[Settings]
Language=1033
[Printing]
PDF Folder=$WORK/pdf
INI
sqlite3 "$WORK/db/Jobs.mdb" \
    "INSERT INTO Jobs (JobID, Job_Title, AufmassID, Kunde1, Kunde_Strasse, Kunde_PLZ, Kunde_Ort)
       VALUES (7, 'Hall', 1, 'Meyer Air Systems', 'Hafenstrasse 12', '28195', 'Bremen');
     INSERT INTO Sheets (JobID, SheetID, Sheet_Title, Stat) VALUES (7, 1, 'Roof', 0);" \
    || fail "the job could not be made"
sqlite3 "$WORK/db/Invoices.mdb" \
    "INSERT INTO Invoices (InvoiceNo, SheetID, Invoice_Date, MwSt_Prozent, GesamtBetrag, MwSt_Betrag,
                           RechnungsBetrag, Inv_Status, MainRecord)
       VALUES (1000, 1, '2026-05-04 10:00:00', 19, 100, 19, 119, 1, 1);
     INSERT INTO Invoice_Data (InvoiceNo, Position, Beschreibung, Menge, Einheit, Einzelpreis, Gesamtpreis)
       VALUES (1000, '1', 'Straight duct 500 x 300', 1, 'St', 100, 100);" \
    || fail "the invoice could not be made"
# A home folder as full as a user's may be: Qt's print dialog completes its output file from it,
# and the program puts its icon into the hicolor theme of the user's data folder at its start.
export HOME="$WORK/home"
mkdir -p "$HOME"
( cd "$HOME" && for i in $(seq 1 3000); do echo "note $i" > "note-$i.txt"; done )

openbox > /dev/null 2>&1 &
OPENBOX=$!
sleep 1

TICKS=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$PID/stat"; }
start_sandbox_program
xdotool key --delay 300 alt+t Return
JOURNAL=$(window_named "^Invoice journal$" 300) || fail "the journal did not open"
xdotool windowactivate --sync "$JOURNAL" 2>/dev/null
sleep 1

BEFORE=$(cpu_ticks)
xdotool key --delay 200 alt+i p Return
DIALOG=$(window_named "^Print$" 600) || fail "no print dialog"
sleep 2   # as long as a user looks at the dialog before Print
xdotool windowactivate --sync "$DIALOG" 2>/dev/null
xdotool key Return
window_named "^Printing$" 600 > /dev/null || fail "no box named the file written"
AFTER=$(cpu_ticks)
MS=$(( (AFTER - BEFORE) * 1000 / TICKS ))
echo "invoice 1000 printed: ${MS} ms of the program's processor time, from the menu to the box"
xdotool key Return
sleep 1
xdotool windowactivate --sync "$JOURNAL" 2>/dev/null
xdotool key --delay 300 alt+j q   # Journal > Quit

PDF="$WORK/pdf/Kestrin 3D Factory - Invoice 1000.pdf"
[ -f "$PDF" ] || fail "no $PDF; the PDF folder holds: $(ls "$WORK/pdf" 2>/dev/null)"
pdftotext "$PDF" - | grep -q "Invoice 1000" || fail "the PDF does not read \"Invoice 1000\""
[ "$MS" -le 1000 ] || fail "printing the invoice took ${MS} ms of processor time"

stop_sandbox_program
exit 0

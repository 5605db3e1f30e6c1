# Writes <BIN>/Kestrin.machine.ini when it does not exist, and makes <BIN>/Data. The file names
# the demo catalogue and the data folders, relative to the program folder (the program reads them
# so, and a copy of the folder works on its own files), and carries the tool entries of the
# invoice module (Invoicer.so): Create invoice and Invoice journal under a Tools menu of the job
# window, the journal also under Tools of the main window. A file of an earlier build without any
# [Plugins] section gets the tool entries added at its end; a file with one keeps it as it is.
# The folders an earlier build wrote as absolute paths of this folder become relative.
file(MAKE_DIRECTORY "${BIN}/Data")

set(KESTRIN_TOOL_ENTRIES
"[Plugins\\Invoices\\Create invoice]
Menu ID=101
Menu ENU=5:&Tools,&Create invoice...
Menu DEU=5:E&xtras,&Rechnung erstellen...
Help ENU=Makes an invoice of sheets of the job in front
Help DEU=Erstellt eine Rechnung aus Blättern des vorderen Auftrags
Program Name=Invoicer.so, CreateInvoice

[Plugins\\Invoices\\Journal]
Menu ID=101
Menu ENU=5:&Tools,Invoice &journal...
Menu DEU=5:E&xtras,Rechnungs&journal...
Help ENU=Shows the invoices made so far
Help DEU=Zeigt die erstellten Rechnungen
Program Name=Invoicer.so, Journal

[Plugins\\Invoices\\Journal of the main window]
Menu ID=100
Menu ENU=4:&Tools,Invoice &journal...
Menu DEU=4:E&xtras,Rechnungs&journal...
Help ENU=Shows the invoices made so far
Help DEU=Zeigt die erstellten Rechnungen
Program Name=Invoicer.so, Journal
")

if(NOT EXISTS "${BIN}/Kestrin.machine.ini")
  file(WRITE "${BIN}/Kestrin.machine.ini"
"[Config]
Catalog Database Path=.
Catalog Database Name=RiduVez.kdb
Open Catalog=1
Data Path=Data
KDF Path=Data

${KESTRIN_TOOL_ENTRIES}")
else()
  file(READ "${BIN}/Kestrin.machine.ini" KESTRIN_MACHINE_TEXT)
  set(KESTRIN_MACHINE_RELATIVE "${KESTRIN_MACHINE_TEXT}")
  foreach(KESTRIN_FOLDER_LINE "Catalog Database Path=${BIN}\n;Catalog Database Path=." "Data Path=${BIN}/Data\n;Data Path=Data"
                              "KDF Path=${BIN}/Data\n;KDF Path=Data")
    list(GET KESTRIN_FOLDER_LINE 0 KESTRIN_OLD_LINE)
    list(GET KESTRIN_FOLDER_LINE 1 KESTRIN_NEW_LINE)
    string(REPLACE "\n${KESTRIN_OLD_LINE}" "\n${KESTRIN_NEW_LINE}\n" KESTRIN_MACHINE_RELATIVE "${KESTRIN_MACHINE_RELATIVE}")
  endforeach()
  if(NOT KESTRIN_MACHINE_RELATIVE STREQUAL KESTRIN_MACHINE_TEXT)
    file(WRITE "${BIN}/Kestrin.machine.ini" "${KESTRIN_MACHINE_RELATIVE}")
  endif()
  file(STRINGS "${BIN}/Kestrin.machine.ini" KESTRIN_PLUGIN_SECTIONS REGEX "^[ \t]*\\[[ \t]*[Pp][Ll][Uu][Gg][Ii][Nn][Ss]")
  if(NOT KESTRIN_PLUGIN_SECTIONS)
    file(APPEND "${BIN}/Kestrin.machine.ini" "\n${KESTRIN_TOOL_ENTRIES}")
  endif()
endif()

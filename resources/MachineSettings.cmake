# Writes <BIN>/Kestrin.machine.ini when it does not exist, and makes <BIN>/Data.
file(MAKE_DIRECTORY "${BIN}/Data")
if(NOT EXISTS "${BIN}/Kestrin.machine.ini")
  file(WRITE "${BIN}/Kestrin.machine.ini"
"[Config]
Catalog Database Path=${BIN}
Catalog Database Name=RiduVez.kdb
Open Catalog=1
Data Path=${BIN}/Data
KDF Path=${BIN}/Data
")
endif()

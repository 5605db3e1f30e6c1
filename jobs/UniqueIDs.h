// Unique identifiers from the jobs database's counters (table UniqueIDs), for every subsystem
// and module. Thin front ends of CNumbersSet on the jobs database.
#pragma once
#include "host/Globals.h"

// The next value of a counter (see UNIQUE_ID); with increment the counter is raised. -1 when
// the counter cannot be read or raised; callers treat a non-positive id as failure.
int GetUniqueID(UNIQUE_ID kind, bool increment);
// The same; a failure's reason (the database's text) goes into `reason`.
int GetUniqueID(UNIQUE_ID kind, bool increment, QString& reason);
// Gives back the number handed out last (InvoiceNo, AliasNo, ShopNo, OrderNo only).
void UnGetUniqueID(UNIQUE_ID kind, int id);

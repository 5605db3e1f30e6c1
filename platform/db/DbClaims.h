// The claims of the sheet locks of a database (platform/Claims.h), whichever keeps them: for a
// file, read locks in the file "kestrin-claims" beside it (platform/Workstation.h); for a server
// role, shared advisory locks of the space "Locks <role>" on the process's claims connection
// (platform/db/DbServer.h). One object per database for the life of the program.
#pragma once
#include "platform/Claims.h"
#include <QString>
#include <functional>

CClaims& DbClaimsOf(const QString& databaseName);
// Runs in the program's main thread when claims changed without a call of the program (the
// server's watch lost them and could not take them again, or took them again).
void DbSetClaimsChangedHandler(std::function<void()> handler);

// This workstation's id, the owner id of the sheet locks that several workstations share, and
// the claims that tell the running programs of one workstation apart.
//
// Machine settings "Config" / "Workstation ID" hold 8 hex digits of a random non-zero 32-bit
// value, made once from the system's random source and written back. The id is the first four
// bytes (little-endian) of SHA-256 over that value, the host name and the login name, joined
// by line feeds; 0 becomes 1. It stays the same across runs of one user on one installation,
// and differs between cloned installations and between users of one machine.
#pragma once
#include "platform/Claims.h"
#include <QString>
#include <cstdint>
#include <memory>

// The id for the machine settings in force. When the new value cannot be written, message
// 1419 shows (once per run) and the value made holds for the rest of this run.
std::uint32_t GetWorkstationID();

// The login name: from the password database, else $USER; at most 50 characters.
QString GetLoginName();

// The id from its three parts (exposed for tests).
std::uint32_t MakeWorkstationID(const QString& installationId, const QString& host, const QString& user);

// The user's folder for files of running programs: $XDG_RUNTIME_DIR, else the temp folder.
QString UserRuntimeFolder();

// Claims of running processes. The programs of one workstation share its id, so a row it owns
// in a shared table does not say which of them holds it; a claim does. A claim is a lock on one
// byte (chosen by the key's hash) of a file "kestrin-claims", held through this process's own
// open file description, so the system lets go of it whenever the process ends, a kill
// included. One process holds a claim once, however often it is taken.

// The claims of this workstation's programs: write locks in the file in the runtime folder.
// Where the file cannot be made or locked, every claim succeeds and none is held elsewhere.
// True when this process holds the claim now; false when another running process holds it.
bool TakeProcessClaim(const QString& key);
void ReleaseProcessClaim(const QString& key);
// Another running process holds the claim.
bool IsClaimedByAnotherProcess(const QString& key);

// The claims that the programs of every workstation see on a database file (platform/Claims.h):
// read locks on bytes of the file "kestrin-claims" beside it, chosen by the file's name and the
// claim. A read lock, so that the file serves a user who may only read it. The file is made (for
// everyone the folder's permissions let write) on first use; a claim is Unknown, with the file's
// name and the system's reason, when it can be neither made nor opened. A claims' file replaced
// while the program runs (deleted and made anew by another) holds none of its claims any more:
// Stand takes them again in the new one.
std::unique_ptr<CClaims> MakeFileClaims(const QString& databaseFile);

// This workstation's id, the owner id of the sheet locks that several workstations share, and
// the claims that tell the running programs of one workstation apart.
//
// Machine settings "Config" / "Workstation ID" hold 8 hex digits of a random non-zero 32-bit
// value, made once from the system's random source and written back. The id is the first four
// bytes (little-endian) of SHA-256 over that value, the host name and the login name, joined
// by line feeds; 0 becomes 1. It stays the same across runs of one user on one installation,
// and differs between cloned installations and between users of one machine.
#pragma once
#include <QString>
#include <cstdint>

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

// What a look at a claim found.
enum class EClaim {
    Held,        // this process holds it now
    Elsewhere,   // another running process holds it
    Free,        // no running process holds it
    Unknown      // it cannot be told: the file (or the server) cannot be reached
};

// Claims that the programs of every workstation see: read locks in the file "kestrin-claims" of
// `folder`, the shared folder of the data they speak for. A read lock, so that the file serves a
// user who may only read it; which program holds the thing claimed is settled by the data
// itself, and a claim only tells that its holder still runs. The file is made (for everyone
// the folder's permissions let write) on first use; Unknown, with the file's name and the
// system's reason in `why`, when it can be neither made nor opened.
EClaim TakeSharedClaim(const QString& folder, const QString& key, QString* why = nullptr);
void ReleaseSharedClaim(const QString& folder, const QString& key);
// Elsewhere when a process other than this one holds the claim, else Free (or Unknown).
EClaim SharedClaimOfOthers(const QString& folder, const QString& key, QString* why = nullptr);

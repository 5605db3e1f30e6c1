// Claims of running programs on what they hold in a shared database (the sheet locks of
// docs/jobs.md), behind one interface whatever keeps them: read locks on bytes of a file beside a
// database file (platform/Workstation.h), or shared advisory locks on the database server, on a
// connection the program keeps for them (platform/db/DbServer.h). DbClaimsOf
// (platform/db/DbClaims.h) gives the claims of a database.
//
// A claim only tells that its holder still runs: what it claims is settled by the data (the row
// of a lock), so several programs may hold one. A claim can be lost while its program runs on (the
// server ends the connection, the claims' file is replaced): a writer asks Stand before it writes,
// which takes them again, and looks at what they speak for again whenever Epoch changed.
#pragma once
#include <QString>
#include <QtGlobal>

// What a look at a claim found.
enum class EClaim {
    Held,        // this process holds it now
    Elsewhere,   // another running process holds it
    Free,        // no running process holds it
    Unknown      // it cannot be told: the file (or the server) cannot be reached
};

class CClaims {
public:
    virtual ~CClaims() = default;
    // The database the claims are kept for, one text per database however it is named (a file's
    // real path; a server role with the server the settings name).
    virtual QString Where() const = 0;
    // Takes the claim `id` for this process: Held; Unknown, with the reason in `why`, when it
    // cannot be taken now.
    virtual EClaim Take(qint32 id, QString* why) = 0;
    virtual void Release(qint32 id) = 0;
    // Whether another running process holds the claim: Elsewhere, or Free when none does (its
    // holder is gone), or Unknown (`why`). With `confirm` Free only when it was free at two looks
    // apart where a running holder can lose its claims for a moment (on the server three seconds,
    // time enough to take them again); a single look otherwise.
    virtual EClaim Check(qint32 id, bool confirm, QString* why) = 0;
    // Before a write: the claims this process took stand now, taken again after any loss. False,
    // with the reason in `why`, when they cannot be held now; `unreachable` then when the place
    // that keeps them gave no answer at all (a network cut: the data cannot be reached either).
    virtual bool Stand(QString* why, bool* unreachable) = 0;
    // Grows whenever the claims were lost or taken again.
    virtual quint64 Epoch() const = 0;
};

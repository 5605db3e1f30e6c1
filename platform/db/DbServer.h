// The shop's database server: where its settings come from, the names its databases have, and
// the few calls the program and its tools make on it beside CDbConnection.
//
// With "Use Server" = 1 in the machine settings' section "Database Server", the jobs,
// production and invoice databases are the schemas "jobs", "prod" and "invoices" of one server
// database, opened as "server:jobs", "server:prod" and "server:invoices". The layer's own
// records live in a fourth schema "kestrin", which also holds the citext extension.
// No setting holds a password: libpq takes it from the password file or the service file.
#pragma once
#include "platform/Claims.h"
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>

struct CDbServerSettings {
    bool useServer = false;
    QString host;              // empty: libpq's default socket
    int port = 5432;
    QString database = QStringLiteral("kestrin");
    QString user;              // the login name when not set
    QString service;           // a pg_service.conf entry
    QString sslMode = QStringLiteral("prefer");
    QString sslRootCert;
    int connectTimeout = 10;   // seconds
    bool passwordKey = false;  // the section holds a "Password" key, which is refused
    QStringList keysSet;       // the keys the section sets (a service leaves the others to the service file)

    // One text per set of values, to tell whether a kept connection still answers to them.
    QString Key() const;
};

// The section as it stands in the machine settings now.
CDbServerSettings DbServerSettings();
extern const char* const kDbServerSection;   // "Database Server"

// "server:jobs" and the like. DbServerRole gives the role ("jobs", "prod", "invoices") of a
// server name, or "" for a name that is not one (an unknown role included).
bool DbIsServerName(const QString& name);
QString DbServerRole(const QString& name);
QStringList DbServerRoles();

// The advisory-lock key every writer of the shop database takes for its transaction, so that
// one write transaction runs at a time (as in a file). A program of the shop's own that writes
// the role schemas takes it too: SELECT pg_advisory_xact_lock(<key>) right after BEGIN.
constexpr qint64 kDbServerWriteLockKey = 0x4B65737472696E57LL;   // "KestrinW"

// Round trips this thread's server connection has made (for the benchmark and tests).
quint64 DbServerRoundTrips();

// Creates the schema of a server role ("server:jobs" and the like) from a schema script
// (data/schema/*.sql) when it does not exist yet: in one transaction under the write lock, so a
// second workstation starting at the same moment waits and then finds it complete. A schema
// that exists is never changed. Returns true when this call created it.
bool DbEnsureServerSchema(const QString& name, const QString& schemaScript);
// True when the role's schema exists on the server.
bool DbServerSchemaExists(const QString& name);

// The structure version a role was last checked against ("1.109", "quiet"), kept per role in
// kestrin.database_version; "" when none is recorded.
QString DbServerStructureVersion(const QString& name);
void DbSetServerStructureVersion(const QString& name, const QString& version);
// The structure check reads and rebuilds a role through DbStructureCalls.h, as a file.

// Claims of running programs on the server (platform/Claims.h, docs/jobs.md): a shared session
// advisory lock per claim, on a connection this process keeps for them alone ("Kestrin
// <workstation> claims" in the server's lists), so that the server ends them with the connection
// however the program ends; a machine that died, once the server's keepalive finds its connection
// gone. `space` names a family of claims (the first key of the two-key lock is a hash of it), an
// id the claim in it; `where` is what the claims' Where() says. The connection follows the server
// settings in force. When it is lost, a watch of the process connects again as soon as the server
// answers and takes every claim again; the handler runs in the program's main thread then, and
// once when the watch finds the connection gone and cannot make it again, as what the claims
// speak for may have been taken over meanwhile, or must no longer say that a claim stands behind
// it. A check with `confirm` finds a claim Free only when none held it at two looks three seconds
// apart: a running program whose connection was lost has taken its claims again by then.
std::unique_ptr<CClaims> DbServerClaims(const QString& space, const QString& where);
void DbServerSetClaimsChangedHandler(std::function<void()> handler);

// The session of a thread: one engine connection to which every open database file is attached
// under a schema name of the layer's own, the process-wide link registry, and the state a
// CDbConnection shares with its record sets. Internal to platform/db.
#pragma once
#include "platform/db/DbBackend.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbSqlText.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct CDbAttachment {
    QString path;     // canonical file path, or "server:<role>"
    QString schema;   // kdbN for a file, the role's own schema on the server
    EDbEngine engine = EDbEngine::File;
    bool readOnly = false;
    int userRefs = 0;            // connection states using it
    QStringList linkSources;     // canonical paths attached for this target's links
    // Statements of this file's connections as translated, with the session state they hold for.
    QHash<QString, CSqlTranslation> translations;
    quint64 translationsStamp = 0;
    quint64 schemaStamp = 0;           // the process's schema changes the server session has seen
    QString lastSql;                   // the text looked up last, kept with its translation
    CSqlTranslation lastTranslation;
};

class CDbSession {
public:
    ~CDbSession();

    static CDbSession& Current();          // created on first use in a thread
    static CDbSession* CurrentIfAny();
    static void DestroyIfIdle();           // ends the current thread's session when nothing uses it
    // The thread is ending: runs the end handlers, then ends the session. Afterwards the thread
    // gets no new session (Current throws).
    static void EndThreadSession();
    // Owners (keyed by address) that close their connections before the thread's session ends.
    void SetEndHandler(const void* owner, std::function<void()> handler);
    void RemoveEndHandler(const void* owner);

    quint64 Serial() const { return m_serial; }
    // The engine sessions: the file one always, the server one made on first use (or taken
    // over from the thread's previous session).
    CDbBackendSession& Backend(EDbEngine engine = EDbEngine::File);
    CDbBackendSession& BackendOf(const CDbAttachment* att) { return Backend(att->engine); }
    // The engine session that holds `schema` (a schema of an attachment).
    CDbBackendSession& BackendOfSchema(const QString& schema);

    // Attaches (or shares) a file for a connection and attaches its linked sources.
    CDbAttachment* Open(const QString& canonicalPath, bool readOnly);
    // Drops a connection's use; files nobody needs are detached (outside transactions). May end
    // the session: the caller must not touch it afterwards.
    void Release(CDbAttachment* att);

    // Where a table named in a statement of `att` lives (links included). `sourceMissing` is set
    // when the name is linked but its source cannot be attached now (inside a transaction).
    void ResolveTable(CDbAttachment* att, const QString& name, QString* schema, QString* realName,
                      bool* sourceMissing = nullptr);
    bool HasOwnTable(CDbAttachment* att, const QString& name, QString* realName = nullptr);
    CDbAttachment* LinkSourceFor(CDbAttachment* target, const QString& sourcePath);
    void ConnectLinks(CDbAttachment* target);
    CDbAttachment* Find(const QString& canonicalPath) const;
    // Tables linked from a file into a server database are read through a temporary copy on the
    // server connection, made again before a server statement once this process wrote a file.
    void RefreshCopies();
    bool IsCopiedTable(const QString& translatedSql) const;

    // Runs one statement on an engine; error texts lose the layer's schema names.
    void Run(const QString& sql, const QVariantList& values, CDbResult* result, EDbEngine engine = EDbEngine::File);

    // A statement of `att` translated (tables qualified, links resolved), kept until the files,
    // the links or a schema of the session change.
    CSqlTranslation Translate(CDbAttachment* att, const QString& sql);
    // Forgets every kept translation (a schema changed).
    void SchemaChanged() { ++m_layoutStamp; }
    // A schema of `engine` changed: kept translations and the engine's facts go, other threads'
    // server translations are made again and, for a file, the server's copies of its tables.
    void SchemaChangedBy(EDbEngine engine);

    // A transaction belongs to the engine of the handle it was begun on; a nested Begin on the
    // other engine throws 3219.
    //
    // A transaction the engine ended by itself (SQLite after a full disk or an I/O error, the
    // server with its connection) is lost: it keeps its depth, and every statement, Begin and
    // Commit on its engine throws the error that ended it until the outermost level is rolled
    // back, so that nothing meant for it runs on its own. Nested rollbacks only count down.
    //
    // On files a transaction takes each file's lock as it goes (DbBackend.h): `writeSchema`, the
    // file of the handle it is begun on, takes the write lock at once (at any depth). A file that
    // shares linked tables with one the transaction writes (the jobs and the production file)
    // takes it at the first statement that names a table of it (JoinLinkedFiles), so that a read
    // there is never raised to a write while another program writes; every other file the
    // transaction only reads stays out of its commit.
    //
    // The layer's own reads of a file (its tables, a table's columns and real name: Columns,
    // Tables, HasOwnTable) join the transaction the same way first (JoinLinkedFile): a file the
    // transaction read without its write lock could not be written while another program holds
    // that lock (the engine refuses the raise at once rather than wait for a program that may be
    // waiting for this one), and the transaction would fail without a wait.
    void Begin(EDbEngine engine = EDbEngine::File, const QString& writeSchema = QString());
    void JoinLinkedFiles(const CSqlTranslation& tr);
    void JoinLinkedFile(const QString& schema, const QStringList& tables = {});
    QVector<CDbColumnDef> Columns(const QString& schema, const QString& table);
    QStringList Tables(CDbAttachment* att);
    void Commit();
    void Rollback();
    int Depth() const { return m_depth; }
    EDbEngine TransactionEngine() const { return m_transEngine; }
    bool TransactionLost() const;

    // Data of the current transaction per attached file (see CDbTransactionData).
    CDbTransactionData* TransData(CDbAttachment* att, const QString& key) const;
    void SetTransData(CDbAttachment* att, const QString& key, std::unique_ptr<CDbTransactionData> data);

private:
    CDbSession();
    CDbAttachment* AttachFile(const QString& path, bool readOnly);
    void Sweep();
    void EndTransaction();   // the outermost transaction is over: its data goes
    // The engine ended the transaction with `e`; throws it (cleaned) from now on.
    void LoseTransaction(const CDbException& e);
    void ThrowIfLost(EDbEngine engine) const;
    bool CopyToServer(CDbAttachment* src, const QString& table);
    void RunBeforeCommit();

    std::unique_ptr<CDbBackendSession> m_backend;
    std::unique_ptr<CDbBackendSession> m_server;
    struct CCopy {
        quint64 stamp = 0;
        QString table;
    };
    QHash<QString, CCopy> m_copies;   // source path + "\n" + table -> copy on the server
    EDbEngine m_transEngine = EDbEngine::File;
    std::vector<std::unique_ptr<CDbAttachment>> m_attachments;
    int m_depth = 0;
    std::optional<CDbException> m_lost;   // the error that ended the transaction
    struct CTransEntry {
        CDbAttachment* att;
        QString key;
        std::unique_ptr<CDbTransactionData> data;
    };
    std::vector<CTransEntry> m_transData;
    int m_nextSchema = 1;
    quint64 m_layoutStamp = 1;   // raised when files are attached or detached, or a schema changes
    quint64 m_serial;
    std::vector<std::pair<const void*, std::function<void()>>> m_endHandlers;
};

// Process-wide links: target path -> (table -> source path, table name in the source).
struct CDbLinkEntry {
    QString table;
    QString source;
};
void DbRegisterLink(const QString& target, const QString& table, const QString& source);
QVector<CDbLinkEntry> DbLinksOf(const QString& target);
void DbRemoveLinks(const QString& target);   // all when empty
quint64 DbLinksStamp();                       // changes with every change of the registry

// What a CDbConnection shares with its record sets; keeps the file attached while any of them lives.
class CDbConnState {
public:
    CDbConnState(CDbSession* session, CDbAttachment* att, const QString& name, bool readOnly);
    ~CDbConnState();

    // The session, checked to be the current thread's.
    CDbSession& Session() const;
    CDbAttachment* Attachment() const { return m_att; }
    QString Name() const { return m_name; }
    bool ReadOnly() const { return m_readOnly; }

    // Translates one statement for this database (tables qualified, links resolved).
    CSqlTranslation Translate(const QString& sql) const;
    // Runs one statement of caller text; refuses several statements and, for a read-only
    // handle, statements that write.
    // Returns the statement's first keyword. `stored`: the values are storage values already
    // (DbStorageValue), as a record set's are.
    QString Run(const QString& sql, const QVariantList& values, CDbResult* result, bool stored = false);

    int recordsAffected = 0;
    qint64 lastInsertId = -1;

private:
    CDbSession* m_session;
    quint64 m_serial;
    CDbAttachment* m_att;
    QString m_name;
    bool m_readOnly;
};

// Values as bound: bools, dates and the like converted for storage.
QVariantList DbStorageValues(const QVariantList& values);

// The structure calls, each sent to the engine that holds the connection's database.
#include "platform/db/DbStructureCalls.h"
#include "platform/db/DbBackend.h"
#include "platform/db/DbSession.h"

namespace {

// Routes structure reads, table rebuilds, quick checks and file copies to the server's or the file
// engine's implementation, by the engine of the connection's attachment. These calls get the
// engine through the helpers here, so a closed connection throws ObjectInvalid before any engine
// code runs. CDbSchemaWork keeps the session, engine and schema that its statements share, and its
// ChangeSchema wraps a caller's work in one transaction of that session.
CDbConnState& OpenState(const CDbConnection& db)
{
    if (!db.IsOpen())
        throw CDbException(CDbException::ObjectInvalid, QStringLiteral("The database is not open."));
    return *db.State();
}

EDbEngine EngineOf(const CDbConnection& db)
{
    return OpenState(db).Attachment()->engine;
}

} // namespace

CDbSchemaWork::CDbSchemaWork(CDbConnection& db)
    : session(OpenState(db).Session()), engine(EngineOf(db)), schema(db.State()->Attachment()->schema)
{
}

CDbResult CDbSchemaWork::Query(const QString& sql, const QVariantList& values) const
{
    CDbResult r;
    session.Run(sql, values, &r, engine);
    return r;
}

void CDbSchemaWork::Execute(const QString& sql, const QVariantList& values) const
{
    session.Run(sql, values, nullptr, engine);
}

QString CDbSchemaWork::Qualified(const QString& name) const
{
    return QuoteIdentifier(schema) + QLatin1Char('.') + QuoteIdentifier(name);
}

void CDbSchemaWork::ChangeSchema(const std::function<void()>& work) const
{
    // The destructor runs on every way out, after the commit or the rollback, so the session hears
    // of the schema change even when the work threw.
    struct CAfter {
        const CDbSchemaWork& w;
        ~CAfter() { w.session.SchemaChangedBy(w.engine); }
    } after{*this};
    session.Begin(engine, schema);
    try {
        work();
        session.Commit();
    } catch (...) {
        // Rolls back only while the session still counts an open level; the bare throw then passes
        // on the caught exception with its own type.
        if (session.Depth() > 0)
            session.Rollback();
        throw;
    }
}

QVector<CDbTableStructure> DbReadStructure(CDbConnection& db)
{
    return EngineOf(db) == EDbEngine::Server ? DbServerReadStructure(db) : DbFileReadStructure(db);
}

void DbRebuildTable(CDbConnection& db, const QString& table, const CDbRebuildPlan& plan)
{
    // Tested before the engine is chosen, so neither implementation starts on a read-only handle.
    if (OpenState(db).ReadOnly())
        throw CDbException(CDbException::ReadOnly, QStringLiteral("The database '%1' is opened read-only.").arg(db.GetName()));
    if (EngineOf(db) == EDbEngine::Server)
        DbServerRebuildTable(db, table, plan);
    else
        DbFileRebuildTable(db, table, plan);
}

QStringList DbQuickCheck(CDbConnection& db)
{
    return EngineOf(db) == EDbEngine::Server ? QStringList() : DbFileQuickCheck(db);
}

QString DbFindingsText(const QStringList& findings, int maxLines)
{
    QStringList lines;
    for (const QString& finding : findings)
        lines << finding.split(QLatin1Char('\n'));
    // Lines count here, not findings: one finding of 8 lines with a limit of 5 gives five lines
    // and a sixth with only the ellipsis, while exactly 5 lines come back whole.
    if (lines.size() <= maxLines)
        return lines.join(QLatin1Char('\n'));
    return lines.mid(0, maxLines).join(QLatin1Char('\n')) + QLatin1Char('\n') + QChar(0x2026);
}

void DbWriteFileCopy(CDbConnection& db, const QString& path)
{
    if (EngineOf(db) == EDbEngine::Server)
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("A database of the server is not copied as a file here."));
    DbFileWriteCopy(db, path);
}

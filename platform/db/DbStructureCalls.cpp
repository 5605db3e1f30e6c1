// The structure calls, each sent to the engine that holds the connection's database.
#include "platform/db/DbStructureCalls.h"
#include "platform/db/DbBackend.h"
#include "platform/db/DbSession.h"

namespace {

EDbEngine EngineOf(const CDbConnection& db)
{
    if (!db.IsOpen())
        throw CDbException(CDbException::ObjectInvalid, QStringLiteral("The database is not open."));
    return db.State()->Attachment()->engine;
}

} // namespace

QVector<CDbTableStructure> DbReadStructure(CDbConnection& db)
{
    return EngineOf(db) == EDbEngine::Server ? DbServerReadStructure(db) : DbFileReadStructure(db);
}

void DbRebuildTable(CDbConnection& db, const QString& table, const CDbRebuildPlan& plan)
{
    if (EngineOf(db) == EDbEngine::Server)
        DbServerRebuildTable(db, table, plan);
    else
        DbFileRebuildTable(db, table, plan);
}

QStringList DbQuickCheck(CDbConnection& db)
{
    return EngineOf(db) == EDbEngine::Server ? QStringList() : DbFileQuickCheck(db);
}

void DbWriteFileCopy(CDbConnection& db, const QString& path)
{
    if (EngineOf(db) == EDbEngine::Server)
        throw CDbException(CDbException::InvalidOperation,
                           QStringLiteral("A database of the server is not copied as a file here."));
    DbFileWriteCopy(db, path);
}

// Moving the jobs, production and invoice databases between a folder's files and the server.
#include "catalog/DbMove.h"
#include "host/DatabaseNames.h"
#include "catalog/DbCopy.h"
#include "jobs/JobsDatabase.h"
#include "platform/SafeFile.h"
#include "platform/db/DbServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace {

const char* const kSchemas[] = { "jobs.sql", "prod.sql", "invoices.sql" };

// The most refused cells listed; the rest are counted.
constexpr int kCellsShown = 20;

// True when every table of `db` is empty or holds exactly the rows its schema text makes (the
// one UniqueIDs row of the jobs database); otherwise `table` names the first that holds more.
bool HoldsOnlySchemaRows(const CDbConnection& db, const QString& schemaFile, QString* table)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("fresh.db"));
    CDbConnection::CreateFromSql(fresh, GetSchemaText(schemaFile));
    CDbConnection made;
    made.Open(fresh, true);
    for (const QString& t : DbOwnTables(db)) {
        const CDbTableSum sum = DbTableChecksum(db, t);
        if (sum.rows == 0)
            continue;
        if (!made.TableExists(t) || DbTableChecksum(made, t).sha256 != sum.sha256) {
            *table = t;
            return false;
        }
    }
    return true;
}

} // namespace

CDbMoveRoles CDbMoveRoles::Server()
{
    CDbMoveRoles r;
    r.names = QStringList{ QStringLiteral("server:jobs"), QStringLiteral("server:prod"), QStringLiteral("server:invoices") };
    return r;
}

bool KdbMoveIn(const QString& folder, const CDbMoveRoles& roles, QStringList& out, QString& error)
{
    const QStringList fileNames = ServerRoleFileNames();
    try {
        // The files, read-only; the invoice database only when the folder has one.
        std::vector<std::unique_ptr<CDbConnection>> files;
        for (int i = 0; i < 3; ++i) {
            const QString path = QDir(folder).filePath(fileNames[i]);
            if (!QFileInfo(path).isFile()) {
                if (i == 2)
                    break;
                error = QStringLiteral("%1 is missing.").arg(QDir::toNativeSeparators(path));
                return false;
            }
            files.push_back(std::make_unique<CDbConnection>());
            files.back()->Open(path, true);
        }
        // Every cell checked before anything is written.
        QStringList cells;
        int refused = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            int n = 0;
            for (const QString& c : DbCellsServerRefuses(*files[i], kCellsShown, &n))
                if (cells.size() < kCellsShown)
                    cells << fileNames[int(i)] + QStringLiteral(": ") + c;
            refused += n;
        }
        if (refused > 0) {
            out << cells;
            if (refused > cells.size())
                out << QStringLiteral("… %1 cells in all").arg(refused);
            error = QStringLiteral("%1 values cannot be stored on the server; nothing was written.").arg(refused);
            return false;
        }
        std::vector<std::unique_ptr<CDbConnection>> targets;
        for (size_t i = 0; i < files.size(); ++i) {
            targets.push_back(std::make_unique<CDbConnection>());
            targets.back()->Open(roles.names[int(i)]);
            QString table;
            if (!HoldsOnlySchemaRows(*targets.back(), QLatin1String(kSchemas[i]), &table)) {
                error = QStringLiteral("%1 holds rows (table %2); nothing was written.").arg(roles.names[int(i)], table);
                return false;
            }
        }
        CDbTransaction tx(*targets.front());
        for (size_t i = 0; i < files.size(); ++i) {
            for (const QString& t : DbOwnTables(*files[i])) {
                if (!targets[i]->TableExists(t)) {
                    error = QStringLiteral("%1 has no table %2; nothing was written.").arg(roles.names[int(i)], t);
                    return false;
                }
                targets[i]->Execute(QStringLiteral("DELETE FROM %1").arg(QuoteIdentifier(t)));   // the schema's own rows
                DbCopyRows(*files[i], *targets[i], t);
            }
        }
        bool equal = true;
        for (size_t i = 0; i < files.size(); ++i)
            equal = DbCompareTables(*files[i], *targets[i], &out) && equal;
        if (!equal) {
            error = QStringLiteral("The copy differs from the files; nothing was written.");
            return false;   // the transaction rolls back
        }
        tx.Commit();
        return true;
    } catch (const CDbException& e) {
        error = e.Text() + QStringLiteral(" Nothing was written.");
        return false;
    }
}

bool KdbMoveOut(const CDbMoveRoles& roles, const QString& folder, QStringList& out, QString& error)
{
    const QStringList fileNames = ServerRoleFileNames();
    try {
        int count = 2;
        if (DatabaseExists(roles.names.value(2)))
            count = 3;
        // A run killed after its files were whole put them in place now: they are then refused
        // as existing, complete.
        CSafeFile::RemoveStale(folder);
        for (int i = 0; i < count; ++i) {
            const QString path = QDir(folder).filePath(fileNames[i]);
            if (QFileInfo::exists(path)) {
                error = QStringLiteral("%1 exists already; nothing was written.").arg(QDir::toNativeSeparators(path));
                return false;
            }
        }
        // Each file is made beside its name and all of them take their names together once each
        // is whole: a kill or a fault leaves none of them (platform/SafeFile.h).
        std::vector<std::unique_ptr<CSafeFile>> files;
        for (int i = 0; i < count; ++i) {
            files.push_back(std::make_unique<CSafeFile>(QDir(folder).filePath(fileNames[i])));
            QString why;
            if (!files.back()->Open(why)) {
                error = QStringLiteral("%1 cannot be written: %2; nothing was written.")
                            .arg(QDir::toNativeSeparators(files.back()->Target()), why);
                return false;
            }
            CDbConnection source;
            source.Open(roles.names[i], true);
            DbExportToFile(source, files.back()->NewFilePath(), GetSchemaText(QLatin1String(kSchemas[i])), &out);
        }
        std::vector<CSafeFile*> together;
        for (const auto& f : files)
            together.push_back(f.get());
        QString why;
        if (!CSafeFile::CommitTogether(together, why)) {
            error = QStringLiteral("The files cannot be put in place: %1; nothing was written.").arg(why);
            return false;
        }
        return true;
    } catch (const CDbException& e) {
        error = e.Text() + QStringLiteral(" No file was left behind.");
        return false;
    }
}

bool KdbServerCreate(bool invoices, QStringList& out, QString& error)
{
    const CDbMoveRoles roles = CDbMoveRoles::Server();
    try {
        for (int i = 0; i < (invoices ? 3 : 2); ++i) {
            const QString role = roles.names[i].section(QLatin1Char(':'), 1);
            if (CreateServerRole(roles.names[i], QLatin1String(kSchemas[i])))
                out << QStringLiteral("%1 created").arg(role);
            else
                out << QStringLiteral("%1 exists; left alone").arg(role);
        }
        return true;
    } catch (const CDbException& e) {
        error = e.Text();
        return false;
    }
}

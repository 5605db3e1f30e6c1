// The tests' starting data: copies of the pristine demo files the build keeps in build/demo-files,
// exactly what data/ describes, whatever the user did to the program's working files in build/bin
// (a job made, a lock row left by a crash, a part edited).
#include "ProgramRun.h"
#include "catalog/CatalogBuild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// Every table's rows as text, tables by name, rows in stored order.
QString Contents(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return QStringLiteral("cannot open ") + path;
    }
    auto rows = [db](const QString& sql) {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            return QStringList{ QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db)) };
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
            out << row.join('|');
        }
        sqlite3_finalize(st);
        return out;
    };
    QString text;
    for (const QString& table : rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
        text += table + ":\n" + rows(QStringLiteral("SELECT * FROM \"%1\"").arg(table)).join('\n') + '\n';
    sqlite3_close(db);
    return text;
}

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DemoFilesTest : public CTestEnv {};

TEST_F(DemoFilesTest, TestsStartFromThePristineFilesNotTheProgramsOwn)
{
    ASSERT_TRUE(QFileInfo(DemoDir()).isDir());
    EXPECT_NE(QFileInfo(DemoDir()).canonicalFilePath(), QFileInfo(BinDir()).canonicalFilePath());

    CopyDemoFiles(Path("db"));
    const QDir db(Path("db"));
    for (const char* f : { "RiduVez.kdb", "Jobs.mdb", "Prod.mdb", "RiduVez.img", "Jobs.img", "Prod.img", "Invoices.img" }) {
        const QByteArray copy = Bytes(db.filePath(f));
        EXPECT_FALSE(copy.isEmpty()) << f;
        EXPECT_TRUE(copy == Bytes(QDir(DemoDir()).filePath(f))) << f << " differs from the pristine copy";
    }

    // No job, sheet row or lock row, and the catalogue, jobs and production data as freshly made
    // from data/.
    const QString src = QStringLiteral(KESTRIN_SOURCE_DIR "/data/");
    QString error;
    ASSERT_TRUE(KdbCreateDatabase(Path("Jobs.mdb"), src + "schema/jobs.sql", false, false, error)) << error.toStdString();
    ASSERT_TRUE(KdbCreateDatabase(Path("Prod.mdb"), src + "schema/prod.sql", false, false, error, src + "demo"))
        << error.toStdString();
    const QString jobs = Contents(db.filePath("Jobs.mdb"));
    for (const char* table : { "Jobs", "Sheets", "Sheet_Data", "Locks" })
        EXPECT_TRUE(jobs.contains(QStringLiteral("\n%1:\n\n").arg(table)) || jobs.startsWith(QStringLiteral("%1:\n\n").arg(table)))
            << table << "\n" << jobs.toStdString();
    EXPECT_EQ(jobs, Contents(Path("Jobs.mdb")));
    EXPECT_EQ(Contents(db.filePath("Prod.mdb")), Contents(Path("Prod.mdb")));
    EXPECT_EQ(Contents(db.filePath("RiduVez.kdb")), Contents(BuiltDemoCatalogue()));
}

} // namespace

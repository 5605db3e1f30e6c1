// A program that returns from main with the catalogue, the jobs and the production database still
// open, or whose worker thread ended with its own databases open, exits normally and leaves
// every file intact.
#include "CatalogFixture.h"
#include <QProcess>
#include <QProcessEnvironment>
#include <sqlite3.h>

namespace {

class CatalogExitTest : public CCatalogTest {
protected:
    QString IntegrityOf(const QString& path)
    {
        sqlite3* h = nullptr;
        QString result = QStringLiteral("cannot open");
        if (sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        sqlite3_close(h);
        return result;
    }
};

TEST_F(CatalogExitTest, EndsCleanlyWithDatabasesLeftOpen)
{
    for (const char* mode : {"main", "thread"}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", Dir());
        env.insert("KESTRIN_MACHINE_SETTINGS", MachineSettingsFile());
        p.setProcessEnvironment(env);
        // The sandbox is the program's folder, as for this process: the probe opens its files,
        // not the build's.
        p.start(QDir(BinDir()).filePath("exit_probe"), {QString::fromLatin1(mode), Dir()});
        ASSERT_TRUE(p.waitForFinished(60000)) << mode;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << mode << qPrintable(err);
        EXPECT_EQ(p.exitCode(), 0) << mode << qPrintable(err);
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), "opened K1") << mode;
        for (const char* file : {"RiduVez.kdb", "Jobs.mdb", "Prod.mdb"})
            EXPECT_EQ(IntegrityOf(Path(file)), "ok") << mode << " " << file;
    }
    // The catalogue's opening succeeded and was recorded.
    EXPECT_EQ(GetMachineInt("Config", "Open Catalog", 0), 1u);
}

} // namespace

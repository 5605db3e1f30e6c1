// Shared fixture of the exchange tests: a copy of the demo catalogue and empty jobs and
// production files in the test's own folder, the catalogue open, questions answered from the
// headless queues, and helpers to write hand-made container files and to compare databases.
#pragma once
#include "common/QtPrinters.h"
#include "common/TestEnv.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogBuild.h"
#include "exchange/CompressedFile.h"
#include "exchange/ExchangeDialogs.h"
#include "geometry/ProgramServices.h"
#include "jobs/JobServices.h"
#include "platform/KTypes.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"

#include <QFile>
#include <QProcess>
#include <QStringEncoder>

// The questions an import asked through its seam, each answered Yes after another program (the
// sqlite3 shell) wrote the database while the question waited: "question: written", or what the
// shell answered; and the messages it told.
class CQuestionLog {
public:
    explicit CQuestionLog(const QString& database) : m_database(database) {}
    QStringList asked, told;

    bool Asked(const QString& question)
    {
        QProcess other;
        other.start("sqlite3", {m_database, QString("CREATE TABLE Aside%1 (x)").arg(asked.size())});
        other.waitForFinished(60000);
        asked << question + ": " + (other.exitCode() == 0 ? QString("written") : QString::fromUtf8(other.readAllStandardError()).trimmed());
        return true;
    }

private:
    QString m_database;
};

class CExchangeTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        const QString src = QStringLiteral(KESTRIN_SOURCE_DIR) + QStringLiteral("/data/");
        QString error;
        ASSERT_TRUE(QFile::copy(BuiltDemoCatalogue(), Path("RiduVez.kdb")));
        QFile::setPermissions(Path("RiduVez.kdb"), QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(KdbCreateDatabase(Path("Jobs.mdb"), src + "schema/jobs.sql", false, false, error)) << error.toStdString();
        ASSERT_TRUE(KdbCreateDatabase(Path("Prod.mdb"), src + "schema/prod.sql", false, false, error)) << error.toStdString();
        for (auto [base, schema] : {std::pair{"RiduVez", "catalog"}, std::pair{"Jobs", "jobs"}, std::pair{"Prod", "prod"},
                                    std::pair{"Invoices", "invoices"}})
            ASSERT_TRUE(KdbWriteImage(src + "schema/" + schema + ".sql", Path(QString(base) + ".img"), error));
        WriteMachineString("Config", "Catalog Database Path", Dir());
        WriteMachineString("Config", "Catalog Language", "DEU");
        GetHeadlessExchangeDialogs()->Reset();
        ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb")));
    }
    void TearDown() override
    {
        GetCatalog().Close();
        GetHeadlessExchangeDialogs()->Reset();
        CTestEnv::TearDown();
    }

    CDbConnection& Catalog() { return *GetCatalog().GetDatabase(); }
    void Exec(const QString& sql, const QVariantList& values = {}) { Catalog().Execute(sql, values); }
    QVariant Value(const QString& sql, const QVariantList& values = {}) { return Catalog().SelectValue(sql, values); }

    // An export filter: POS long, BEZ text40, L double, each taken from the row's value of that
    // name; plus these rows.
    int AddExportFilter(const QVector<QStringList>& extra = {}, const QString& dll = QString())
    {
        const int id = Value("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
        Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, ?, ?, 0, ?)",
             {id, QString("E%1").arg(id), QString("E%1").arg(id), dll});
        QVector<QStringList> rows = {{"field", "POS:1", "long"}, {"field", "BEZ", "text40"}, {"field", "L", "double"},
                                     {"*", "POS", "POS"}, {"*", "BEZ", "BEZ"}, {"*", "L", "L"}};
        rows += extra;
        for (const QStringList& r : rows)
            Exec("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, ?, ?, ?)", {id, r[0], r[1], r[2]});
        return id;
    }

    // A container file of these lines (each ended by a line feed).
    void WriteLines(const QString& path, const QStringList& lines, const QString& key = QString(), int plainLines = 0)
    {
        CCompressedFile f(path, COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        for (int i = 0; i < lines.size(); ++i) {
            if (i == plainLines && !key.isEmpty())
                f.SetKey(key);
            f.WriteString(lines[i] + "\n");
        }
        f.Close();
    }
    QStringList ReadLines(const QString& path)
    {
        CCompressedFile f(path, COXCompressedFile::modeRead);
        QStringList out;
        QString line;
        while (f.ReadString(line))
            out << line;
        return out;
    }
    // These lines as UTF-16 little-endian text, with or without the byte-order mark, in a
    // container, as a program that writes UTF-16 text into one makes it.
    static void WriteUtf16(const QString& path, const QStringList& lines, bool mark)
    {
        QStringEncoder encode(QStringEncoder::Utf16LE, mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
        CCompressedFile out(path, COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        out.WriteString(QByteArray(encode.encode(lines.join('\n') + '\n')));
        out.Close();
    }
    // What the sqlite3 program reads from a database.
    static QString Shell(const QString& database, const QString& sql)
    {
        QProcess p;
        p.start("sqlite3", {database, sql});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The database as the sqlite3 program dumps it.
    static QString Dump(const QString& path)
    {
        QProcess p;
        p.start("sqlite3", {path, ".dump"});
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The texts of the message boxes shown since the last call.
    QStringList Boxes()
    {
        QStringList out;
        const QVector<CUiCall> calls = UI()->CallsOf(CUiCall::Box);
        for (int i = m_nBoxesSeen; i < calls.size(); ++i)
            out << calls[i].text;
        m_nBoxesSeen = calls.size();
        return out;
    }
    // The leading text of a message (up to its first insert), to find it among the boxes.
    static QString Lead(UINT id) { return _str(id).section(QLatin1Char('%'), 0, 0).section(QLatin1Char('\\'), 0, 0).left(30); }
    static bool Shows(const QStringList& boxes, UINT id)
    {
        for (const QString& b : boxes)
            if (b.startsWith(Lead(id)))
                return true;
        return false;
    }

    int m_nBoxesSeen = 0;
};

// The fixture of imports that write a sheet's rows (job data files): the program's job services
// installed, jobs not only opened.
class CJobImportTest : public CExchangeTest {
protected:
    void SetUp() override
    {
        CExchangeTest::SetUp();
        SetJobServices(&ProgramServices());
        g_bOnlyAllowOpen = false;
    }
    void TearDown() override
    {
        SetJobServices(nullptr);
        CExchangeTest::TearDown();
    }
};

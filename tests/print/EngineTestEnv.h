// The engine tests: Rapportor.so and Labelpress.so loaded by name as the host loads them, on a
// copy of the demo catalogue (fixture definitions of tests/fixtures/print/engine in its Reports
// table and as files of the working folder), a job in the demo's jobs schema, rows from a small
// database of their own, pages drawn on a recording surface.
#pragma once
#include "PrintTest.h"
#include "common/TestEnv.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/PrintModule.h"
#include "host/PrintRun.h"
#include "host/PrinterSettings.h"
#include "catalog/Catalog.h"
#include "jobs/JobsDatabase.h"
#include "platform/DrawSurface.h"
#include "platform/Module.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbRecordset.h"

#include <QDir>
#include <QFile>
#include <memory>

// One loaded print module with its exports.
struct CLoadedPrintModule {
    CModule module;
    PRINT_GETDLLVERSION version = nullptr;
    PRINT_INITLIBRARY init = nullptr;
    PRINT_GETERRSTRING errString = nullptr;
    PRINT_GETPAGES pages = nullptr;
    PRINT_PRINTPAGE printPage = nullptr;

    bool Load(const QString& name, const QString& folder)
    {
        if (!module.Load(name, folder))
            return false;
        version = module.ResolveAs<PRINT_GETDLLVERSION>("GetDllVersion");
        init = module.ResolveAs<PRINT_INITLIBRARY>("InitLibrary");
        errString = module.ResolveAs<PRINT_GETERRSTRING>("GetErrString");
        pages = module.ResolveAs<PRINT_GETPAGES>("GetPages");
        printPage = module.ResolveAs<PRINT_PRINTPAGE>("PrintPage");
        return version && init && errString && pages && printPage;
    }
    QString Error()
    {
        QString text;
        errString(&text);
        return text;
    }
    // Lets go as the host's last print library of the module does: the module deletes its jobs
    // and stays loaded.
    void Free()
    {
        if (auto exitModule = module.ResolveAs<PRINT_EXITMODULE>("ExitModule"))
            exitModule();
        module.Unload();
    }
};

class CEngineTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        ResetPrintRun();
        ASSERT_TRUE(QFile::copy(BuiltDemoCatalogue(), Path("RiduVez.kdb")));
        QFile::setPermissions(Path("RiduVez.kdb"), QFile::ReadOwner | QFile::WriteOwner);
        // The definitions of the fixture folder: files of the working folder and Reports rows
        // (9900 + their number when the name is a number).
        const QDir fixtures(QStringLiteral(KESTRIN_FIXTURES "/print/engine"));
        {
            CDbConnection catalogue;
            catalogue.Open(Path("RiduVez.kdb"));
            for (const QString& file : fixtures.entryList({"*.rpt"}, QDir::Files)) {
                QFile::copy(fixtures.filePath(file), Path(file));
                QFile f(fixtures.filePath(file));
                f.open(QIODevice::ReadOnly);
                const QString body = QString::fromUtf8(f.readAll());
                bool number = false;
                const int id = QFileInfo(file).completeBaseName().toInt(&number);
                if (number)
                    catalogue.Execute("INSERT INTO Reports (ReportName, ReportID, Label, Body) VALUES (?, ?, 0, ?)",
                                      {QStringLiteral("Fixture %1").arg(id), id, body});
            }
            catalogue.ExecuteScript(
                "INSERT INTO Scripts (Library, Body) VALUES "
                "('lib1', '[Fonts]\nShared = \"One\", 10, 0, 0\nOwn = \"One\", 10, 0, 0\n'), "
                "('lib2', '[Fonts]\nShared = \"Two\", 10, 0, 0\nOwn = \"Two\", 10, 0, 0\n'), "
                "('lib3', '[Fonts]\nShared = \"Three\", 10, 0, 0\nOwn = \"Three\", 10, 0, 0\n');");
        }
        CDbConnection::CreateFromSql(Path("Jobs.mdb"), GetSchemaText("jobs.sql") + "\n" + ReadFixture("jobs.sql"));
        CDbConnection::CreateFromSql(Path("Prod.mdb"), GetSchemaText("prod.sql"));
        CDbConnection::CreateFromSql(Path("Rows.mdb"), ReadFixture("rows.sql"));
        WriteMachineString("Config", "Catalog Database Path", Dir());
        WriteMachineString("Config", "Catalog Database Name", "RiduVez.kdb");
        WriteMachineString("Config", "Catalog Language", "ENU");
        ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb")));
        // Pages are counted on the printer in use: no printer, an upright A4 sheet, as Page draws
        // them (a test before may have turned it).
        SetApplicationPrinter(KPrinterDescription());
        // Definition files and named databases are read from the working folder.
        g_sWorkingDir = Dir();
    }
    void TearDown() override
    {
        m_rows.reset();
        m_header.reset();
        report.Free();
        label.Free();
        m_db.reset();
        m_jobs.reset();
        GetCatalog().Close();
        g_sWorkingDir.clear();
        ResetPrintRun();
        CTestEnv::TearDown();
    }
    static QString ReadFixture(const QString& name)
    {
        QFile f(QStringLiteral(KESTRIN_FIXTURES "/print/engine/") + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(f.readAll());
    }
    // The rows' database and the jobs database, read-only as the host's print database.
    CDbConnection& Db()
    {
        if (!m_db) {
            m_db = std::make_unique<CDbConnection>();
            m_db->Open(Path("Rows.mdb"), true);
        }
        return *m_db;
    }
    CDbConnection& JobsDb()
    {
        if (!m_jobs) {
            m_jobs = std::make_unique<CDbConnection>();
            m_jobs->Open(Path("Jobs.mdb"), true);
        }
        return *m_jobs;
    }
    // An unopened rows record set on the rows database, as the host hands one over.
    CDbRecordset* Rows()
    {
        m_rows = std::make_unique<CDbRecordset>(&Db());
        return m_rows.get();
    }
    // An open header record set (a job and its sheet).
    CDbRecordset* Header(int sheetID)
    {
        m_header = std::make_unique<CDbRecordset>(&JobsDb());
        m_header->m_strFilter = "SheetID = ?";
        m_header->m_params = {sheetID};
        m_header->Open(CDbRecordset::dbOpenSnapshot,
                       "SELECT Jobs.*, Sheets.* FROM Sheets INNER JOIN Jobs ON Sheets.JobID = Jobs.JobID");
        return m_header.get();
    }
    CLoadedPrintModule& Report()
    {
        if (!report.module.IsLoaded())
            EXPECT_TRUE(report.Load("Rapportor.dll", BinDir())) << report.module.ErrorText().toStdString();
        return report;
    }
    CLoadedPrintModule& Label()
    {
        if (!label.module.IsLoaded())
            EXPECT_TRUE(label.Load("Labelpress.dll", BinDir())) << label.module.ErrorText().toStdString();
        return label;
    }
    // Sets a job up: its index; the error text goes to error.
    int Init(CLoadedPrintModule& m, const QString& params, CDbRecordset* rows, CDbRecordset* header = nullptr,
             QString* error = nullptr, qint32 jobID = 7)
    {
        const int job = m.init(&params, jobID, 11, 4711, rows, header);
        const QString text = m.Error();
        if (error)
            *error = text;
        else
            EXPECT_TRUE(text.isEmpty()) << params.toStdString() << ": " << text.toStdString();
        return job;
    }
    // A page on a recording surface (A4 in 0.1 mm).
    std::unique_ptr<CRecordingSurface> Page(CLoadedPrintModule& m, int job, int page, bool preview = false,
                                            QString* error = nullptr)
    {
        auto dc = std::make_unique<CRecordingSurface>();
        dc->SetPreview(preview);
        const KRect area{0, 0, 2100, -2970};
        const int ok = m.printPage(job, dc.get(), page, &area);
        const QString text = m.Error();
        if (error)
            *error = text;
        else
            EXPECT_TRUE(ok == 1 && text.isEmpty()) << "page " << page << ": " << text.toStdString();
        return dc;
    }
    static QStringList Texts(const CRecordingSurface& dc)
    {
        QStringList texts;
        for (const auto& c : dc.CallsOf(CRecordingSurface::TextCall))
            texts << c.text;
        return texts;
    }
    // The text drawn with its left end at x of the content (first found; the left margin is the
    // default 20 mm), "<none>" when there is none.
    static QString TextAt(const CRecordingSurface& dc, int x)
    {
        for (const auto& c : dc.CallsOf(CRecordingSurface::TextCall))
            if (c.points.value(0).x() == 200 + x)
                return c.text;
        return QStringLiteral("<none>");
    }

    CLoadedPrintModule report, label;
    std::unique_ptr<CDbConnection> m_db, m_jobs;
    std::unique_ptr<CDbRecordset> m_rows, m_header;
};

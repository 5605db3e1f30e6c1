// The driver of the report and label definition targets: the input is a definition file of the
// working folder; the module's exports set it up over a small rows database (the jobs and
// production schemas with a few rows, read-only as the print database is), count its pages (on
// the printer's page, A4 without a printer) and draw up to three of them on a recording surface. Nothing may escape an export, and a failure
// must come with a text.
#pragma once
#include "FuzzTarget.h"
#include "sanitize/OutsideLibraries.h"
#include "host/Globals.h"
#include "host/PrintModule.h"
#include "catalog/CatalogBuild.h"
#include "platform/DrawSurface.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbRecordset.h"

#include <QGuiApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

extern "C" int InitLibrary(const QString* params, qint32 jobID, qint32 sheetID, qint32 shopNo, CDbRecordset* rows,
                           CDbRecordset* header);
extern "C" void GetErrString(QString* text);
extern "C" int GetPages(int job);
extern "C" int PrintPage(int job, CDrawSurface* dc, int page, const KRect* area);
extern "C" void ExitModule();

struct KRect {
    int left, top, right, bottom;
};

namespace printfuzz {

inline QTemporaryDir* g_dir = nullptr;
inline CDbConnection* g_db = nullptr;

inline void Initialize(int* argc, char*** argv)
{
    // The engines measure texts in fonts and count pages on the printer's page, as in the
    // program: a GUI application, on no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    MakeSettledGuiApplication(argc, argv);
    g_dir = new QTemporaryDir;
    const QString src = QStringLiteral(KESTRIN_SOURCE_DIR "/data/schema/");
    QString error;
    const QString rows = g_dir->filePath(QStringLiteral("Rows.mdb"));
    if (!KdbCreateDatabase(rows, src + "jobs.sql", false, false, error)) {
        std::fprintf(stderr, "cannot make the rows: %s\n", qPrintable(error));
        std::abort();
    }
    {
        CDbConnection db;
        db.Open(rows);
        QFile prod(src + "prod.sql");
        prod.open(QIODevice::ReadOnly);
        QString schema = QString::fromUtf8(prod.readAll());
        schema.replace(QStringLiteral("CREATE TABLE Orders"), QStringLiteral("CREATE TABLE ProdOrders"));
        db.ExecuteScript(schema);
        db.ExecuteScript(QStringLiteral(
            "INSERT INTO Jobs (JobID, Job_Title, Kunde1) VALUES (1, 'Demo', 'A & B');"
            "INSERT INTO Sheets (JobID, SheetID, Sheet_Title) VALUES (1, 1, 'S1');"
            "INSERT INTO Sheet_Data (SheetID, RowID, \"Order\", TeileID, Amount, M1, M2, M3, Area) VALUES "
            "(1, 1, 1, 1, 2, '500', '300', '1500', 2.4), (1, 2, 2, 7, 1, 'x', '%s', '&job', 0.5);"
            "INSERT INTO Parts_Data (ShopNo, RowID, IdxBRN, Pieces, Orientation) VALUES (1, 1, 1, 3, 90), (1, 2, 2, 1, 0);"));
    }
    qputenv("KESTRIN_MACHINE_SETTINGS", g_dir->filePath(QStringLiteral("Kestrin.machine.ini")).toUtf8());
    qputenv("XDG_CONFIG_HOME", g_dir->path().toUtf8());
    g_sWorkingDir = g_dir->path();
    StartSettings();
    WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"), g_dir->path());
    WriteMachineString(QStringLiteral("Config"), QStringLiteral("Jobs Database Name"), QStringLiteral("Rows.mdb"));
    WriteMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), g_dir->path());
    GetHeadlessUI()->SetSilent(true);
    g_db = new CDbConnection;
    g_db->Open(rows, true);
}

inline int Run(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    {
        QFile file(g_dir->filePath(QStringLiteral("fuzz.rpt")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    CDbRecordset rows(g_db);
    std::unique_ptr<CDbRecordset> header = std::make_unique<CDbRecordset>(g_db);
    header->Open(CDbRecordset::dbOpenSnapshot,
                 QStringLiteral("SELECT Jobs.*, Sheets.* FROM Sheets INNER JOIN Jobs ON Sheets.JobID = Jobs.JobID"));
    for (const char* params : {"fuzz.rpt /h2 /x /&\"Fuzz\"", "fuzz.rpt"}) {
        const QString text = QString::fromLatin1(params);
        const int job = InitLibrary(&text, 1, 1, 1, &rows, header.get());
        QString error;
        GetErrString(&error);
        FUZZ_CHECK((job >= 0) == error.isEmpty());
        if (job < 0)
            continue;
        const int pages = GetPages(job);
        GetErrString(&error);
        for (int page = 1; page <= pages && page <= 3; ++page) {
            CRecordingSurface dc;
            dc.SetPreview(page == 2);
            const KRect area{0, 0, 2100, -2970};
            const int drawn = PrintPage(job, &dc, page, &area);
            GetErrString(&error);
            FUZZ_CHECK(drawn == 1 || !error.isEmpty());
            FUZZ_CHECK(dc.StateDepth() == 0 && dc.MappingDepth() == 0);
        }
    }
    ExitModule();
    return 0;
}

} // namespace printfuzz

// Sandbox of the sheet tests: a copy of the demo catalogue (with three "Filter Expression"
// constants), the jobs file of tests/fixtures/jobs/sheets.sql, a production file with plates of
// every demo thickness, a data folder, the program's services and providers installed, the
// described shape generator in the generator slot, a recording catalogue bar, and the sheet's
// events recorded. Documents are opened through CJobDoc::OpenJob and typed into through the grid
// protocol exactly as the grid widget drives it.
//
// The jobs and production databases are files of the test's folder or, for a test run on the
// server engine (CSheetEngineTest, TEST_P with KESTRIN_DB_ENGINES), the roles "server:jobs" and
// "server:prod" of a database of the test's own; the catalogue is always a file.
#pragma once
#include "common/QtPrinters.h"
#include "../platform/db/DbTestEnv.h"
#include "host/DatabaseNames.h"
#include "catedit/CatalogBar.h"
#include "host/Globals.h"
#include "host/HostCommandIds.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "app/JobProviders.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogBuild.h"
#include "geometry/DuctFactory.h"
#include "geometry/Cutouts.h"
#include "jobs/JobDoc.h"
#include "jobs/JobServices.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetDialogs.h"
#include "jobs/SheetFilter.h"
#include "jobs/SheetTexts.h"
#include "jobs/UGSheet.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbLinks.h"
#include "support/DescribedShapeGenerator.h"
#include "support/GridTyping.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <ostream>

// The calls the sheet makes on the catalogue bar.
class CRecordingBar : public CCatalogBar {
public:
    struct Shown { long part; QString values, label, comments; };
    QVector<Shown> shown;
    QVector<QPair<int, long>> selected;
    QStringList highlighted;
    QVector<CCutoutList*> cutoutLists;
    int listID = 0;
    long itemData = 0;

    void ShowPart(long partID, const QString& values, const QString& label, const QString& comments) override
    {
        shown.append({partID, values, label, comments});
    }
    void SelectItem(int list, long id) override { selected.append({list, id}); }
    void HighlightField(const QString& name, const QString&) override { highlighted << name; }
    void SetCutoutList(CCutoutList* list) override { cutoutLists.append(list); }
    int GetSelectedListID() const override { return listID; }
    long GetSelectedItemData() const override { return itemData; }
};

// A view that is never shown: it records the hints its document sends.
class CRecordingView : public CView {
public:
    QList<int> hints;
    void OnUpdate(CView*, int hint, void*) override { hints << hint; }
};

class CSheetTest : public CDbTestEnv {
protected:
    enum : int {
        kJob = 3000001, kDupJob = 3000002,
        kS1 = 3000001, kS2 = 3000002, kS3 = 3000003, kDupA = 3000004, kDupB = 3000005,
        kR1 = 3000101, kR2 = 3000102, kR3 = 3000103, kR4 = 3000104, kR5 = 3000105,
    };

    static QString BuiltCatalogue() { return BuiltDemoCatalogue(); }

    static QString FixtureText(const QString& name)
    {
        QFile f(QStringLiteral(KESTRIN_FIXTURES "/jobs/") + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(f.readAll());
    }

    void SetUp() override
    {
        CDbTestEnv::SetUp();
        if (HasFatalFailure())
            return;
        UI()->SetSilent(true);
        ASSERT_TRUE(QFile::copy(BuiltCatalogue(), Path("RiduVez.kdb")));
        QFile::setPermissions(Path("RiduVez.kdb"), QFile::ReadOwner | QFile::WriteOwner);
        {
            CDbConnection catalogue;
            catalogue.Open(Path("RiduVez.kdb"));
            catalogue.ExecuteScript(
                "INSERT INTO Konstanten (Konstante, Wert_DEU, Wert_ENU) VALUES "
                "('Filter Expression', 'Nur Formteile,Type=2', 'Only fittings,Type=2'), "
                "('Filter Expression', 'Große Teile,Area >= 2', 'Large parts,Area >= 2'), "
                "('Filter Expression', 'Breite 500,M1 = ''500''', 'Width 500,M1 = ''500''');");
        }
        // Both made for the first time (on the server no schema to drop yet), in the order the
        // program names the server's roles: jobs, then production.
        MakeDbFromSql("Jobs.mdb", JobsText());
        MakeDbFromSql("Prod.mdb", GetSchemaText("prod.sql") + "\n" + PlateStock());
        ASSERT_TRUE(QDir().mkpath(DataPath()));
        WriteMachineString("Config", "Catalog Database Path", Dir());
        ASSERT_EQ(GetJobsDatabaseName(), JobsPath());   // the program works on what the test looks at
        ASSERT_EQ(GetProdDatabaseName(), ProdPath());
        WriteMachineString("Config", "Catalog Database Name", "RiduVez.kdb");
        WriteMachineString("Config", "Catalog Language", "ENU");
        WriteMachineString("Config", "Data Path", DataPath());
        g_nHardwareID = 0x1111;
        SetKeyStateOverride(0);
        InstallProductionServices();
        InstallJobProviders();
        ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb")));
        GetCatalog().ResetNextThicknessAnswers();
        generator.SetDescription(kShapes);
        SetShapeGenerator(&generator);
        SetCatalogView(&bar);
        GetHeadlessSheetDialogs()->Reset();
        hooks.clear();
        hookResults.clear();
        SheetHookFn() = [this](const QString& event, intptr_t n, void*) {
            hooks << QStringLiteral("%1 %2").arg(event).arg(qint64(n));
            return hookResults.value(event, 0);
        };
        CUGSheet::c_sCopyBuffer.clear();
        UI()->Reset();
        UI()->SetSilent(true);
    }

    void TearDown() override
    {
        for (const QPointer<CRecordingView>& v : views)
            delete v.data();
        views.clear();
        for (CJobDoc* d : docs)
            if (IsLiveJobDocument(d))
                delete d;
        docs.clear();
        GetFactory()->CancelProduction();
        SetShapeGenerator(nullptr);
        SetCatalogView(nullptr);
        SheetHookFn() = CallHook;
        m_db.reset();
        GetCatalog().Close();
        GetCatalog().SetPlateStockProvider(nullptr);
        GetCatalog().SetPerPieceProvider(nullptr);
        GetCatalog().SetStoredRowProvider(nullptr);
        GetCatalog().ResetNextThicknessAnswers();
        SetJobServices(nullptr);
        SetSheetDialogs(nullptr);
        GetHeadlessSheetDialogs()->Reset();
        SetKeyStateOverride(-1);
        CDbTestEnv::TearDown();
    }

    // Shapes of the demo parts the fixture uses (straight duct, elbow, end cap).
    static constexpr const char* kShapes =
        "[1]\npiece1 = Wall, 2*(A+B)+40, L\n"
        "[2]\npiece1 = Cheek, A+R+40, A+R+40\n"
        "[7]\npiece1 = Cap, A+40, B+40\n";

    // The shapes above as the file a worker program reads (shapes.ini in the test's folder).
    void WriteShapesFile()
    {
        QFile f(Path("shapes.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kShapes);
    }

    static QString PlateStock()
    {
        QString sql;
        for (const char* t : {"0.5", "0.6", "0.8", "1.0", "1.2", "1.5", "2.0"})
            sql += QStringLiteral("INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (1, %1, 4000, 2000, 100);\n")
                       .arg(QLatin1String(t));
        return sql;
    }

    // The jobs database made afresh: schema, the sheet fixture, then `extra` statements.
    void MakeJobs(const QString& extra = QString())
    {
        m_db.reset();
        RemakeDb(JobsPath(), JobsText(extra));
    }
    static QString JobsText(const QString& extra = QString())
    {
        return GetSchemaText("jobs.sql") + "\n" + FixtureText("sheets.sql") + "\n" + extra;
    }

    QString DataPath() const { return Path("data"); }

    // Appends `count` ducts 500 x 300 x 1000 (area 1.6 each) to sheet S1, labelled B1, B2, ...,
    // their Order running from 1 and their RowIDs from kFirstAdded, in one transaction.
    enum : int { kFirstAdded = 3100000 };
    void AddDucts(int count, double area = 1.6)
    {
        CDbTransaction trans(Db());
        for (int i = 0; i < count; ++i)
            Db().Execute("INSERT INTO Sheet_Data (\"Order\", TeileID, Label, Amount, V1ID, V2ID, V3ID, Thickness, M1, M2, M3, "
                         "M4, M5, M6, M7, M8, M9, M10, M11, M12, M13, M14, Area, Units, IsolierID, Status, Type, AbrechTyp, "
                         "Category, SheetID, RowID, SumType, AbrechGruppe) VALUES (?, 1, ?, 1, '1', '1', 'x', 0.6, '500', "
                         "'300', '1000', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', ?, 'm² (K1)', 0, 0, 1, 1, "
                         "'K', ?, ?, 1, 1)",
                         {i + 1, QStringLiteral("B%1").arg(i + 1), area, int(kS1), kFirstAdded + i});
        trans.Commit();
    }

    // A sheet of job "Test A" whose rows copy fixture rows: row i is a copy of
    // sources[i % sources.size()] with RowID firstRowId + i.
    void AddCopiedSheet(int sheetId, const QString& title, const QVector<int>& sources, int rows, int firstRowId)
    {
        Db().Execute("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, MaterialID, "
                     "LeitblechID, IsLocked, qmForm, qmKanal, Stat, Bearbeitet, Ref, Signature) "
                     "VALUES (?, ?, ?, 1, 2, 1, 1, 0, 0, 0, 0, '2024-03-01 08:00:00', '', 7)",
                     {int(kJob), sheetId, title});
        const QString columns = "\"Order\", TeileID, Label, Amount, V1ID, V2ID, V3ID, Thickness, M1, M2, M3, M4, M5, M6, "
                                "M7, M8, M9, M10, M11, M12, M13, M14, Comments, Area, Units, IsolierID, Status, Type, "
                                "AbrechTyp, Category, SumType, AbrechGruppe";
        for (int i = 0; i < rows; ++i)
            Db().Execute(QStringLiteral("INSERT INTO Sheet_Data (%1, SheetID, RowID) SELECT %1, ?, ? FROM Sheet_Data "
                                        "WHERE RowID = ?")
                             .arg(columns),
                         {sheetId, firstRowId + i, sources[i % sources.size()]});
    }

    // --- documents ---
    CJobDoc* Open(const QString& job, const QString& sheet = QString())
    {
        auto* doc = new CJobDoc;
        docs.append(doc);
        if (!doc->OpenJob(job, sheet)) {
            docs.removeAll(doc);
            delete doc;
            return nullptr;
        }
        return doc;
    }
    CRecordingView* Watch(CJobDoc* doc)
    {
        auto* view = new CRecordingView;
        views.append(view);
        doc->AddView(view);
        return view;
    }

    // Every row of the sheet copied, as Select all and Copy copy them; the selection goes.
    static void CopyAllRows(CUGSheet* s)
    {
        s->OnEditSelectAll();
        EXPECT_TRUE(s->OnCmdMsg(ID_EDIT_COPY, nullptr));
        s->ClearSelections();
    }

    // Types a text into a cell as the grid's editor does: the edit starts, each character is
    // vetted, the edit ends with a move. False when a character or the end was refused.
    static bool Type(CUGSheet* s, int col, long row, const QString& text, CGridCore::EditMove move = CGridCore::MoveRight)
    {
        return TypeIntoGrid(s, col, row, text, move);
    }

    // --- the files ---
    CDbConnection& Db()
    {
        if (!m_db) {
            m_db = std::make_unique<CDbConnection>();
            m_db->Open(JobsPath());
        }
        return *m_db;
    }
    void m_dbReset() { m_db.reset(); }
    QVariant Value(const QString& sql, const QVariantList& values = {}) { return Db().SelectValue(sql, values); }
    QVariant RowField(int rowId, const QString& column)
    {
        return Value(QStringLiteral("SELECT %1 FROM Sheet_Data WHERE RowID = ?").arg(QuoteIdentifier(column)), {rowId});
    }
    qint64 Count(const QString& table, const QString& where = "1 = 1", const QVariantList& values = {})
    {
        return Value("SELECT count(*) FROM " + table + " WHERE " + where, values).toLongLong();
    }
    qint64 NextRowCounter() { return Value("SELECT RowID FROM UniqueIDs").toLongLong(); }
    // The totals a sheet's stored rows give (the rule of the sheet's totals).
    QPair<double, double> RowTotals(int sheetId)
    {
        double kanal = 0, form = 0;
        const CDbRows rows = Db().Select("SELECT TeileID, SumType, Area, AbrechTyp FROM Sheet_Data WHERE SheetID = ?", {sheetId});
        for (const QVariantList& r : rows.rows) {
            if (r[0].toLongLong() <= 0 || r[2].isNull())
                continue;
            const int sum = r[1].isNull() ? 1 : r[1].toInt();
            if (sum != 1)
                continue;
            const double a = r[2].toDouble();   // as the row holds it
            if (r[3].toInt() == 1)
                kanal += a;
            else if (r[3].toInt() == 2)
                form += a;
        }
        return {kanal, form};
    }
    void ExpectTotalsMatchRows(int sheetId)
    {
        const QPair<double, double> t = RowTotals(sheetId);
        EXPECT_NEAR(Value("SELECT qmKanal FROM Sheets WHERE SheetID = ?", {sheetId}).toDouble(), t.first, 1e-6);
        EXPECT_NEAR(Value("SELECT qmForm FROM Sheets WHERE SheetID = ?", {sheetId}).toDouble(), t.second, 1e-6);
    }
    // The stored rows of a table of the jobs database, a line each (the tables the tests dump
    // all hold fixture rows).
    QString Dump(const QString& table)
    {
        const QString rows = CDbTestEnv::Dump("Jobs.mdb", table);
        EXPECT_FALSE(rows.isEmpty()) << table.toStdString();
        return rows;
    }

    // Starts tests/jobs/production_worker with `args`; true once it wrote STARTED (its command
    // runs), the output read so far in `out`.
    // Starts production_worker with the arguments; true once the line that begins with marker came
    // whole (what came so far in out). Unprivileged, the worker runs without the right to write
    // files whatever their permissions (which root has), as an ordinary user does.
    bool StartWorker(QProcess& p, const QStringList& args, QByteArray* out, const QByteArray& marker = "STARTED",
                     bool unprivileged = false) const
    {
        p.setProcessChannelMode(QProcess::SeparateChannels);
        const QString worker = QDir(BinDir()).filePath("production_worker");
        if (unprivileged)
            p.start("setpriv", QStringList{"--bounding-set=-dac_override,-fowner", "--inh-caps=-dac_override,-fowner", worker} + args);
        else
            p.start(worker, args);
        if (!p.waitForStarted(20000))
            return false;
        out->clear();
        auto came = [&] {
            const int at = out->indexOf(marker);
            return at >= 0 && out->indexOf('\n', at) >= 0;
        };
        QElapsedTimer t;
        t.start();
        while (!came() && t.elapsed() < 60000) {
            if (!p.waitForReadyRead(200) && p.state() != QProcess::Running)
                break;
            *out += p.readAllStandardOutput();
        }
        return came();
    }

    // A line to a worker started with --edit, and the first line of its answer (what came in out).
    static QString AskWorker(QProcess& p, const QString& command, QByteArray* out)
    {
        out->clear();
        p.write(command.toUtf8() + '\n');
        QElapsedTimer t;
        t.start();
        while (!out->contains('\n') && t.elapsed() < 120000) {
            if (!p.waitForReadyRead(200) && p.state() != QProcess::Running)
                break;
            *out += p.readAllStandardOutput();
        }
        return QString::fromUtf8(*out).section('\n', 0, 0).trimmed();
    }

    // A parts list of n straight ducts in the demo catalogue's CSV form (POS;KZ;MENGE;A;B;L;BEZ);
    // the id of the filter that reads it, 0 when the catalogue has none.
    int WritePartsList(const QString& path, int n) const
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write("POS;KZ;MENGE;A;B;L;BEZ\r\n");
        for (int i = 1; i <= n; ++i)
            f.write(QStringLiteral("%1;100;1;%2;300;1000;K%1\r\n").arg(i).arg(200 + 50 * (i % 10)).toUtf8());
        return GetCatalog().GetDatabase()->SelectValue("SELECT FilterID FROM Filters WHERE Filter_ENU LIKE 'Parts list CSV%'").toInt();
    }

    QStringList Boxes() const
    {
        QStringList texts;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            texts << c.text;
        return texts;
    }
    // Closes a job the test opened; the boxes of its close that name rows of the job not saved (60134).
    QStringList CloseNamingUnsaved(CJobDoc* doc, const QString& job)
    {
        UI()->Reset();
        UI()->SetSilent(true);
        doc->OnCloseDocument();
        docs.removeAll(doc);
        return Boxes().filter(SheetText(60134, job, QString()).section(':', 0, 0));
    }
    QStringList Errors() const
    {
        QStringList texts;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Error))
            texts << c.text;
        return texts;
    }
    static int RowOf(CUGSheet* s, int rowId)
    {
        for (long r = 0; r <= s->GetLastRow(); ++r)
            if (s->GetRowID(r) == rowId)
                return int(r);
        return -1;
    }

    CDescribedShapeGenerator generator;
    CRecordingBar bar;
    QList<CJobDoc*> docs;
    QList<QPointer<CRecordingView>> views;
    QStringList hooks;
    QHash<QString, int> hookResults;

private:
    std::unique_ptr<CDbConnection> m_db;
};

// The sheet sandbox on both engines: TEST_P, instantiated with KESTRIN_DB_ENGINES(suite).
using CSheetEngineTest = CEngineTest<CSheetTest>;

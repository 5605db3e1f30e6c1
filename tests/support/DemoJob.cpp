// The demo job through the sheet model.
#include "support/DemoJob.h"
#include "support/DescribedShapeGenerator.h"
#include "support/ProductionDriver.h"
#include "host/Globals.h"
#include "geometry/ShapeList.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsDatabase.h"
#include "jobs/SheetSource.h"
#include "jobs/UGSheet.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"

#include <QFile>
#include <QStringList>

namespace {

// Puts one text through the sheet's own editing path: StartEdit, an EditKey for each character,
// then FinishEdit without a move. False means that the start, a character or the end was refused.
bool TypeCell(CUGSheet* s, int col, long row, const QString& text)
{
    if (!s->StartEdit(col, row))
        return false;
    for (const QChar c : text)
        if (!s->EditKey(c)) {
            // Passing true cancels the edit, so a refused character leaves no cell open.
            s->FinishEdit(text, true);
            return false;
        }
    return s->FinishEdit(text, false, CGridCore::MoveNone);
}

} // namespace

bool MakeDemoJob(CDemoJob& job, QString& error, int rows, const QString& title)
{
    CDbConnection* catalog = GetCatalog().GetDatabase();
    if (!catalog) {
        error = QStringLiteral("no catalogue");
        return false;
    }
    // The fixed order makes row i take part i modulo the part count: with 3 parts and 5 rows, the
    // parts come as 1, 2, 3, 1, 2.
    const CDbRows parts = catalog->Select(QStringLiteral("SELECT AliasID FROM Teile ORDER BY AliasID"));
    // Queued ahead, so that the title is already waiting when OnNewDocument wants its input.
    GetHeadlessUI()->QueueInput(title);
    auto* doc = new CJobDoc;
    if (!doc->OnNewDocument()) {
        delete doc;
        error = QStringLiteral("the job could not be made");
        return false;
    }
    CUGSheet* sheet = doc->GetCurrentSheet();
    const int count = rows > 0 ? rows : parts.Count();
    for (int i = 0; i < count; ++i) {
        const QString alias = parts.Value(i % parts.Count(), 0).toString();
        // The last row is asked for again on every turn, so each part goes below the one typed
        // before it.
        if (!TypeCell(sheet, SC_TEILEID, sheet->GetLastRow() + 1, alias)) {
            error = QStringLiteral("part %1 was refused").arg(alias);
            return false;
        }
    }
    // The count and the area further down are read back by SQL, so the rows have to be calculated
    // and then saved first.
    sheet->RecalcSheet();
    sheet->SaveChanges();
    job.jobID = doc->GetJobID();
    job.sheetID = sheet->GetCurrentSheetID();
    CDbConnection& db = doc->JobsDb();
    db.Execute(QStringLiteral("UPDATE Sheets SET Sheet_Title = 'S1' WHERE SheetID = ?"), {qint64(job.sheetID)});
    // Only rows with a part count here, while the area sums all rows of the sheet.
    job.rows = db.SelectValue(QStringLiteral("SELECT COUNT(*) FROM Sheet_Data WHERE SheetID = ? AND TeileID > 0"),
                              {qint64(job.sheetID)}).toInt();
    job.area = db.SelectValue(QStringLiteral("SELECT SUM(Area) FROM Sheet_Data WHERE SheetID = ?"),
                              {qint64(job.sheetID)}).toDouble();
    doc->OnCloseDocument();
    return true;
}

int DropFaultyDemoRows(CDemoJob& job)
{
    CDbConnection db;
    OpenJobsDatabase(db);
    // The mask covers bits 0 to 3 and 8 to 12. A Status of 0x0101 deletes the row, 0x0010 keeps
    // it, and a null Status counts as 0 and keeps it too.
    db.Execute(QStringLiteral("DELETE FROM Sheet_Data WHERE SheetID = ? AND (COALESCE(Status, 0) & ?) <> 0"),
               {qint64(job.sheetID), qint64(0x1F0F)});
    // Taken before the two queries below use the same connection.
    const int dropped = db.GetRecordsAffected();
    job.rows = db.SelectValue(QStringLiteral("SELECT COUNT(*) FROM Sheet_Data WHERE SheetID = ? AND TeileID > 0"),
                              {qint64(job.sheetID)}).toInt();
    job.area = db.SelectValue(QStringLiteral("SELECT SUM(Area) FROM Sheet_Data WHERE SheetID = ?"),
                              {qint64(job.sheetID)}).toDouble();
    return dropped;
}

int ProduceDemoJob(const CDemoJob& job, QString& error)
{
    QFile file(QStringLiteral(KESTRIN_DEMO_SHAPES));
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("no shape description: %1").arg(file.fileName());
        return -1;
    }
    CDescribedShapeGenerator generator(QString::fromUtf8(file.readAll()));
    SetShapeGenerator(&generator);
    CProductionDriver driver;
    const CProductionResult result = driver.ProduceSheet(int(job.sheetID), 1);
    // The generator lives on this stack frame, so the global pointer has to be cleared before the
    // function returns.
    SetShapeGenerator(nullptr);
    if (!result.finished) {
        error = QStringLiteral("the run did not finish (%1 failed rows: %2; %3)")
                    .arg(result.failedRows)
                    .arg(result.errors.join(QLatin1String("; ")), g_sLastError);
        return -1;
    }
    return result.shopNo;
}

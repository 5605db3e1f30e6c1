// The catalogue's providers of job data.
#include "app/JobProviders.h"
#include "app/KestrinApp.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/UGSheet.h"

bool CJobPerPieceProvider::GetPerPieceList(QString& list)
{
    // Emptied before any check, so a caller that gets false is not left with the text of an
    // earlier job.
    list.clear();
    CJobDoc* doc = CalculatingJob();
    if (!doc)
        if (CKestrinApp* app = CKestrinApp::Get())
            doc = dynamic_cast<CJobDoc*>(app->GetCurrentDocument());
    // A negative position means no current record to read from; an empty text in a valid record
    // still returns true.
    if (!doc || !doc->GetJobSet() || !doc->GetJobSet()->IsOpen() || doc->GetJobSet()->GetAbsolutePosition() < 0)
        return false;
    list = doc->GetJobSet()->m_Stueckpreise;
    return true;
}

bool CJobStoredRowProvider::GetRow(qint64 rowID, CStoredRow& row)
{
    CDbConnection db;
    OpenJobsDatabase(db);
    const CDbRows rows = db.Select(QStringLiteral("SELECT * FROM Sheet_Data WHERE RowID = ?"), {rowID});
    if (rows.IsEmpty())
        return false;
    // Reset only once the row is found: an unknown rowID leaves the caller's row as it was.
    row = CStoredRow();
    for (int c = 0; c < rows.columns.size(); ++c)
        row.columns.insert(rows.columns[c].toLower(), rows.Value(0, c));
    const CDbRows sheet = db.Select(
        QStringLiteral("SELECT MaterialID, LeitblechID, DichtheitsklassenID, DruckStufeID FROM Sheets WHERE SheetID = ?"),
        {row.Value(QStringLiteral("SheetID"))});
    // A row whose sheet is missing still counts as found; its four class ids stay as CStoredRow()
    // set them.
    if (!sheet.IsEmpty()) {
        // The column numbers follow the order of the SELECT list above, so change both together.
        row.materialID = sheet.Value(0, 0).toLongLong();
        row.leitblechID = sheet.Value(0, 1).toLongLong();
        row.dichtheitsklassenID = sheet.Value(0, 2).toLongLong();
        row.druckStufeID = sheet.Value(0, 3).toLongLong();
    }
    return true;
}

void InstallJobProviders()
{
    // Static because the catalogue is handed their addresses, which must stay valid after this
    // function returns.
    static CJobPerPieceProvider perPiece;
    static CJobStoredRowProvider storedRows;
    CCatalog& cat = GetCatalog();
    cat.SetPerPieceProvider(&perPiece);
    cat.SetStoredRowProvider(&storedRows);
}

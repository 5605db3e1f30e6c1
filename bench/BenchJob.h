// The job of the sheet benchmarks on a copy of the demo files: job "Bench" (JobID 1000001) with
// sheets S0, S1, ... (SheetIDs from 1000001) holding the rows asked for: demo parts (ducts, end
// caps, elbows) with sizes varied by a fixed seed.
#pragma once
#include "DemoCopy.h"
#include "app/JobProviders.h"
#include "geometry/DuctFactory.h"
#include "jobs/JobsDatabase.h"
#include "platform/db/DbConnection.h"

#include <QRandomGenerator>
#include <QString>
#include <QVariant>
#include <vector>

// Appends count rows to one sheet. rowId and random belong to the caller and move on with each
// call, so RowIDs stay unique across sheets and the sizes of a sheet depend on the rows drawn
// before it.
inline void AddBenchRows(CDbConnection& db, int sheetId, int count, qint64& rowId, QRandomGenerator& random)
{
    CDbTransaction trans(db);
    for (int i = 0; i < count; ++i) {
        const int kind = int(random.bounded(3));
        // Sizes go in steps: a from 200 to 1650, b from 150 to 850, l from 500 to 1900. l is drawn
        // even for parts that do not use it; leaving a draw out would change all rows after it.
        const int a = 200 + 50 * int(random.bounded(30));
        const int b = 150 + 50 * int(random.bounded(15));
        const int l = 500 + 100 * int(random.bounded(15));
        const int part = kind == 0 ? 1 : kind == 1 ? 7 : 2;
        // Only part 1 has a length in M3; part 2 gets 150 and 90 in M6 and M7 instead. Columns a
        // part does not use hold "x".
        QVariantList m = {a, b, part == 1 ? QVariant(l) : QVariant(QStringLiteral("x"))};
        db.Execute(QStringLiteral("INSERT INTO Sheet_Data (TeileID, Label, Amount, V1ID, V2ID, V3ID, Thickness, M1, M2, M3, M4, "
                                  "M5, M6, M7, M8, M9, M10, M11, M12, M13, M14, Area, Units, IsolierID, Status, SumType, "
                                  "AbrechTyp, SheetID, RowID) VALUES (?, ?, ?, '1', ?, 'x', 0.6, ?, ?, ?, 'x', 'x', ?, ?, "
                                  "'x', 'x', 'x', 'x', 'x', 'x', 'x', 0, '', 0, 0, 1, 1, ?, ?)"),
                   {part, QStringLiteral("P%1").arg(i + 1), 1 + int(random.bounded(4)), part == 7 ? QStringLiteral("x") : QStringLiteral("1"),
                    m[0], m[1], m[2], part == 2 ? QVariant(150) : QVariant(QStringLiteral("x")),
                    part == 2 ? QVariant(90) : QVariant(QStringLiteral("x")), sheetId, ++rowId});
    }
    trans.Commit();
}

class CBenchJob {
public:
    enum : int { kJob = 1000001, kFirstSheet = 1000001 };

    // On an early return nothing has been inserted and Ok() stays false, so callers must ask it
    // first.
    explicit CBenchJob(const std::vector<int>& rowsPerSheet)
    {
        if (!m_demo.Ok() || !GetCatalog().Open(m_demo.Catalogue()))
            return;
        InstallProductionServices();
        InstallJobProviders();
        CDbConnection db;
        OpenJobsDatabase(db);
        db.Execute(QStringLiteral("INSERT INTO Jobs (JobID, Job_Title, Sheets, AufmassID, Signature) VALUES (?, 'Bench', ?, 1, 1)"),
                   {int(kJob), int(rowsPerSheet.size())});
        // One generator serves all sheets: equal rowsPerSheet give equal rows, while another count
        // for S0 also changes the sizes in S1.
        QRandomGenerator random(11);
        qint64 rowId = 1000000;
        int sheet = kFirstSheet;
        for (int rows : rowsPerSheet) {
            db.Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, MaterialID, "
                                      "LeitblechID, Stat, Signature) VALUES (?, ?, ?, 1, 2, 1, 1, 0, 1)"),
                       {int(kJob), sheet, QStringLiteral("S%1").arg(sheet - kFirstSheet)});
            AddBenchRows(db, sheet++, rows, rowId, random);
        }
        // Stores the number after the last one used, without the 1000000 base: sheets of 100 and
        // 50 rows end at RowID 1000150 and store 151.
        db.Execute(QStringLiteral("UPDATE UniqueIDs SET CompanyID = 1, RowID = ?"), {rowId - 1000000 + 1});
        m_bOk = true;
    }
    bool Ok() const { return m_bOk; }

private:
    CDemoCopy m_demo;
    bool m_bOk = false;
};

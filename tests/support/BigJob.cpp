/*
 * Fills a database with jobs of a chosen size: one sheet with many rows, many jobs with a sheet
 * each and no rows, or one job whose rows are spread over many sheets. Each function does its
 * inserts inside a single transaction and commits it last. The values follow from row and column
 * numbers, so the same arguments give the same data. Only the job of many sheets also sets the
 * counters in UniqueIDs; the other two take their ids from the caller and leave that table alone.
 */
#include "BigJob.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbTypes.h"

#include <QStringList>
#include <QVariantList>

// The rows get RowID firstRow to firstRow + rows - 1. With rows at 0 the job and its sheet are
// still written.
CBigJob MakeBigJob(CDbConnection& db, int rows, int jobID, int sheetID, int firstRow)
{
    CBigJob job{jobID, sheetID};
    // SQLite would otherwise run each INSERT as a transaction of its own, which is slow for many
    // rows.
    CDbTransaction trans(db);
    db.Execute(QStringLiteral("INSERT INTO Jobs (JobID, Job_Title, Created, Modified, Sheets, AufmassID, qmKanal, qmForm, Offen, "
                              "Signature, Kunde1, Kunde_Ort, Aka) VALUES (?, ?, '2024-03-05 08:00:00', '2024-03-05 09:30:00', 1, 1, "
                              "12.5, 3.25, 1, 7, 'Müller & Söhne <GmbH>', 'Köln', 'B-1')"),
               {jobID, QStringLiteral("Big %1").arg(jobID)});
    db.Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, MaterialID, "
                              "LeitblechID, IsLocked, qmForm, qmKanal, Stat, Bearbeitet, Ref, Signature, Anlage, Liefertermin) "
                              "VALUES (?, ?, 'Halle \"Nord\"', 1, 2, 1, 1, 0, 3.25, 12.5, 0, '2024-03-05 09:30:00', '', 7, "
                              "'RLT 1', '2024-04-01 00:00:00')"),
               {jobID, sheetID});
    // Every column but the ids gets a value of its type.
    const CDbRows info = db.Select(QStringLiteral("PRAGMA table_info(Sheet_Data)"));
    QStringList names, marks;
    QStringList types;
    // In the result of table_info, column 1 is the name and column 2 the declared type. The names
    // are quoted because Order is an SQL keyword.
    for (int i = 0; i < info.Count(); ++i) {
        names << QLatin1Char('"') + info.Value(i, 1).toString() + QLatin1Char('"');
        types << info.Value(i, 2).toString().toUpper();
        marks << QStringLiteral("?");
    }
    const QString sql = QStringLiteral("INSERT INTO Sheet_Data (%1) VALUES (%2)").arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    // The columns the sheet holds as single precision.
    const QStringList single{QStringLiteral("Thickness"), QStringLiteral("Area"), QStringLiteral("GroessteSeite")};
    for (int r = 0; r < rows; ++r) {
        QVariantList values;
        // Values are bound by position, so they must follow the column order used for names. The
        // named columns are tested before the types, or the ids would get a computed number.
        for (int c = 0; c < info.Count(); ++c) {
            const QString name = info.Value(c, 1).toString();
            if (name == QLatin1String("SheetID"))
                values << sheetID;
            else if (name == QLatin1String("RowID"))
                values << firstRow + r;
            else if (name == QLatin1String("Order"))
                values << r + 1;
            else if (name == QLatin1String("Status"))
                values << ((r * 7 + c) % 30000 & 0x7F0F);   // the bits a row's status has
            else if (types[c] == QLatin1String("INTEGER"))
                values << (r * 7 + c) % 30000;
            else if (single.contains(name))
                values << DbFloatStorage(float(double((r * 13 + c) % 1000) / 7.0));   // as the program stores them
            else if (types[c] == QLatin1String("REAL"))
                values << double((r * 13 + c) % 1000) / 7.0;
            else
                values << QStringLiteral("%1 ü<&>\"' %2").arg(name).arg(r);
        }
        db.Execute(sql, values);
    }
    trans.Commit();
    return job;
}

// Each sheet takes the number of its job as its own id. Titles count from 0 whatever firstJob is,
// so a second call repeats them.
void MakeManyJobs(CDbConnection& db, int count, int firstJob)
{
    CDbTransaction trans(db);
    for (int i = 0; i < count; ++i) {
        db.Execute(QStringLiteral("INSERT INTO Jobs (JobID, Job_Title, Created, Modified, Sheets, AufmassID, qmKanal, qmForm, Offen, "
                                  "Signature, Aka) VALUES (?, ?, '2024-03-05 08:00:00', '2024-03-05 09:30:00', 1, 1, 1.5, 0.5, 1, 7, ?)"),
                   {firstJob + i, QStringLiteral("Job %1").arg(i), QStringLiteral("A-%1").arg(i)});
        db.Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, Stat, Signature, qmKanal, qmForm) "
                                  "VALUES (?, ?, 'S1', 0, 7, 1.5, 0.5)"),
                   {firstJob + i, firstJob + i});
    }
    trans.Commit();
}

// Writes rows in total, not per sheet. The ids are fixed: the job and its first sheet are both
// 3000001, and further sheets count up from there.
CBigJob MakeJobOfManySheets(CDbConnection& db, const QString& title, int sheets, int rows)
{
    const int jobID = 3000001;
    CBigJob job{jobID, jobID};
    CDbTransaction trans(db);
    db.Execute(QStringLiteral("INSERT INTO Jobs (JobID, Job_Title, Created, Modified, Sheets, AufmassID, qmKanal, qmForm, Offen, "
                              "Signature) VALUES (?, ?, '2024-03-01 08:00:00', '2024-03-01 08:00:00', ?, 1, -1, -1, 1, 7)"),
               {jobID, title, sheets});
    // The twelve marks are bound in this order by the loop below; everything else is the same in
    // each row.
    const QString row = QStringLiteral(
        "INSERT INTO Sheet_Data (\"Order\", TeileID, Label, Amount, V1ID, V2ID, V3ID, Thickness, M1, M2, M3, M4, M5, M6, M7, M8, "
        "M9, M10, M11, M12, M13, M14, Comments, Area, Units, IsolierID, Status, Type, AbrechTyp, Category, SheetID, RowID, "
        "SumType, AbrechGruppe) VALUES (0, ?, ?, ?, '1', ?, 'x', 0.6, '500', '300', ?, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', "
        "'x', 'x', 'x', NULL, ?, ?, 0, 0, ?, ?, ?, ?, ?, 1, 1)");
    // Runs on across the sheets and ends one past the last row written.
    int rowID = 3000101;
    for (int s = 0; s < sheets; ++s) {
        const int sheetID = jobID + s;
        // The first sheets take the remainder: 10 rows on 3 sheets give 4, 3 and 3.
        const int count = rows / sheets + (s < rows % sheets ? 1 : 0);
        // Whole numbers keep the sums exact, where adding 1.6 over and over as a double would
        // drift.
        qint64 ducts = 0, caps = 0;   // in millionths
        for (int r = 0; r < count; ++r, ++rowID) {
            // Rows 2, 5, 8 and so on of each sheet. The areas fit the measures read as
            // millimetres: 2 * (0.5 + 0.3) * 1 = 1.6 for a duct, and 2 * 0.5 * 0.3 = 0.3 for two
            // caps.
            const bool cap = r % 3 == 2;
            db.Execute(row, {cap ? 7 : 1, QStringLiteral("%1%2").arg(cap ? QLatin1Char('E') : QLatin1Char('P')).arg(rowID),
                             cap ? 2 : 1, cap ? QStringLiteral("x") : QStringLiteral("1"),
                             cap ? QStringLiteral("x") : QStringLiteral("1000"), cap ? 0.3 : 1.6,
                             cap ? QStringLiteral("m² (F1)") : QStringLiteral("m² (K1)"), cap ? 2 : 1, cap ? 2 : 1,
                             cap ? QStringLiteral("F") : QStringLiteral("K"), sheetID, rowID});
            (cap ? caps : ducts) += cap ? 300000 : 1600000;
        }
        // Written after its rows, because the two totals are known only now. Four rows give 4.8
        // for ducts and 0.3 for caps.
        db.Execute(QStringLiteral("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, DruckStufeID, DichtheitsklassenID, MaterialID, "
                                  "LeitblechID, IsLocked, qmForm, qmKanal, Stat, Bearbeitet, Ref, Signature) "
                                  "VALUES (?, ?, ?, 1, 2, 1, 1, 0, ?, ?, 0, '2024-03-01 08:00:00', '', 7)"),
                   {jobID, sheetID, QStringLiteral("S%1").arg(s + 1), double(caps) / 1e6, double(ducts) / 1e6});
    }
    // The counters leave out the base of 3000000 and name the next free number: after 3 sheets and
    // 10 rows, SheetID is 4 and RowID 111.
    db.Execute(QStringLiteral("UPDATE UniqueIDs SET CompanyID = 3, JobID = 2, SheetID = ?, RowID = ?"),
               {sheets + 1, rowID - 3000000});
    trans.Commit();
    return job;
}

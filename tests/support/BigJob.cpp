#include "BigJob.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbTypes.h"

#include <QStringList>
#include <QVariantList>

CBigJob MakeBigJob(CDbConnection& db, int rows, int jobID, int sheetID, int firstRow)
{
    CBigJob job{jobID, sheetID};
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

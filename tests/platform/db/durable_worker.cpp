// A program at a job's sheet for the kill trials of the database files. On the catalogue and
// databases of the machine settings (KESTRIN_MACHINE_SETTINGS) it starts as the program does,
// opens the job on the sheet and runs one command through the sheet, as a user at its window:
//   type <count> <length>   straight ducts typed into the empty row, each row left with Down
//   setvalue <amount>       Set value over the Amount column (one write for every row)
//   delete                  Delete rows over all rows of the sheet, the box answered OK
// then says DONE <rows of the sheet> <texts shown> and ends at once, as a kill right after the
// command would, so that the command's commit is the last write of the run. With "hold" it opens
// one database file only, says READY and keeps it open until a line comes on standard input; with
// "together" it writes two files in one transaction (a table "Together" of 2,000 rows made in
// each, as a production run writes the production and the jobs file), says DONE and ends. With
// "xmlimport" it imports an XML job list into the jobs database as the job manager does (its
// boxes answered unattended), with "deletejob" it deletes a job as the job manager does, says
// DONE and ends.
// Usage: durable_worker <job title> <sheet title> type|setvalue|delete [arguments]
//        durable_worker hold <database file>
//        durable_worker together <database file> <database file>
//        durable_worker xmlimport <XML file>
//        durable_worker deletejob <job title>
#include "host/HostCommandIds.h"
#include "jobs/JobCommandIds.h"
#include "jobs/JobDoc.h"
#include "jobs/JobXml.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetDialogs.h"
#include "platform/db/DbConnection.h"
#include "support/SheetWorker.h"

#include <QApplication>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

void Say(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "hold") == 0) {
        CDbConnection db;
        db.Open(QString::fromLocal8Bit(argv[2]));
        Say(QStringLiteral("READY %1").arg(db.SelectValue(QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt()));
        std::string line;
        std::getline(std::cin, line);
        return 0;
    }
    if (argc == 4 && qstrcmp(argv[1], "together") == 0) {
        CDbConnection first, second;
        first.Open(QString::fromLocal8Bit(argv[2]));
        second.Open(QString::fromLocal8Bit(argv[3]));
        CDbTransaction both(first);
        for (CDbConnection* db : {&first, &second}) {
            CDbTransaction own(*db);
            db->Execute(QStringLiteral("CREATE TABLE Together (Filler BLOB)"));
            for (int i = 0; i < 2000; ++i)
                db->Execute(QStringLiteral("INSERT INTO Together (Filler) VALUES (randomblob(200))"));
            own.Commit();
        }
        both.Commit();
        Say(QStringLiteral("DONE"));
        ::_exit(0);
    }
    if (argc == 3 && (qstrcmp(argv[1], "xmlimport") == 0 || qstrcmp(argv[1], "deletejob") == 0)) {
        if (!StartWorkerProgram()) {
            Say(QStringLiteral("FAILED catalogue"));
            return 1;
        }
        CDbConnection db;
        OpenJobsDatabase(db);
        if (qstrcmp(argv[1], "xmlimport") == 0) {
            CJobXml xml(db);
            Say(QStringLiteral("DONE %1").arg(xml.Import(QString::fromLocal8Bit(argv[2])).size()));
        } else {
            CJobsSet jobs(&db);
            jobs.Open();
            Say(QStringLiteral("DONE %1").arg(jobs.FindJob(QString::fromLocal8Bit(argv[2])) && jobs.Delete() ? 1 : 0));
        }
        ::_exit(0);
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: durable_worker job sheet type|setvalue|delete [arguments] | durable_worker hold file | "
                             "durable_worker together file file | durable_worker xmlimport|deletejob file|job\n");
        return 2;
    }
    const QString command = QString::fromLocal8Bit(argv[3]);
    if (!StartWorkerProgram()) {
        Say(QStringLiteral("FAILED catalogue"));
        return 1;
    }
    auto* doc = new CJobDoc;   // never closed: the program ends at once after the command
    CUGSheet* s = doc->OpenJob(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) ? doc->GetCurrentSheet() : nullptr;
    if (!s) {
        Say(QStringLiteral("FAILED open"));
        return 1;
    }
    if (command == QLatin1String("type")) {
        TypeDucts(s, std::atoi(argc > 4 ? argv[4] : "1"), QString::fromLocal8Bit(argc > 5 ? argv[5] : "1000"));
    } else if (command == QLatin1String("setvalue")) {
        s->OnTH_LClicked(SC_AMOUNT, -1, true, false);
        GetHeadlessSheetDialogs()->Queue(QStringLiteral("SetValue"), {true, 0, QString::fromLocal8Bit(argc > 4 ? argv[4] : "7"), {}});
        s->OnCmdMsg(ID_EDIT_SET_VALUE, nullptr);
    } else if (command == QLatin1String("delete")) {
        s->OnCmdMsg(ID_EDIT_SELECT_ALL, nullptr);
        GetHeadlessUI()->QueueAnswer(IDOK);
        s->OnCmdMsg(ID_DELETE_ROWS, nullptr);
    }
    QStringList shown;
    for (const CUiCall& c : GetHeadlessUI()->Calls())
        if (c.kind == CUiCall::Box || c.kind == CUiCall::Error)
            shown << c.text;
    Say(QStringLiteral("DONE %1 %2").arg(s->GetLastRow() + 1).arg(shown.join(QLatin1Char('|'))));
    ::_exit(0);
}

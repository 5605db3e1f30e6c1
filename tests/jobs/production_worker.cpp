// A production run, or a sheet's import, in a process of its own, for the kill trials: on the
// catalogue, databases and data folder of the machine settings (KESTRIN_MACHINE_SETTINGS) it
// starts as the program does (this workstation's unfinished runs are cleaned) and opens the job on
// the sheet. A run generates the sheet's parts through the sheet's command, the production type
// answered in the type dialog and the shapes given by the described shape generator; an import
// reads the file through the program's import filters with the filter given.
// It writes STARTED just before the command, then DONE <shop number> (DONE <rows imported>) or
// FAILED <texts shown>. With "hold" after a run's arguments the run stops once it has started:
// RUNNING <shop number> and the texts shown so far, then it waits to be killed; with "pause" it
// goes on once a line came on standard input. With "gate <file>" the run waits after STARTED
// until that file exists, so that runs of several workers begin at one moment. As the program does,
// it lets go of the sheet locks its workstation left at its start and at its end; at the end it
// writes TOLD <every text shown, joined by "|", new lines as "/">.
// With --edit it is a second workstation at a job's window: it opens the job and then takes a
// command a line from standard input, answering each with one line:
//   show <sheet title>      -> SHOWN <read-only 0|1> <rows>   (the sheet's tab chosen)
//   type <count> <length>   -> TYPED <rows>   (ducts typed into the empty row, each row left)
//   edit <column> <row> <text> -> EDITED      (typed into the cell, Return; the row is not left)
//   command <name> [hold]   -> DONE           (setvalue: 4 into the Amount column chosen by its
//                                heading; paste: the sheet's rows copied and pasted at the cursor;
//                                recalc: areas, thicknesses and frames; checkall), as the menu runs
//                                it. With hold the command stops at its first look at waiting
//                                events: RUNNING, then it waits to be killed.
//   produce <type>          -> DONE <shop number> | FAILED <texts shown by the run>   (the sheet's
//                                parts generated with that production type, as the menu runs it;
//                                needs the shapes description file after the job)
//   state                   -> STATE <read-only 0|1> <rows> <rows not saved>   (the sheet as it stands)
//   errors                  -> ERRORS <the error pane's texts so far, joined by " | ", new lines as "/">
//   close                   -> CLOSED         (the job closes as its window does; the program ends,
//                                              TOLD follows)
// Usage: production_worker <job title> <sheet title> <production type> <shapes description file> [hold | pause | gate <file>]
//        production_worker --import <job title> <sheet title> <file> <filter id>
//        production_worker --edit <job title> [shapes description file]
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostCommandIds.h"
#include "app/JobProviders.h"
#include "catalog/Catalog.h"
#include "exchange/SheetExchange.h"
#include "geometry/DuctFactory.h"
#include "jobs/JobCommandIds.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/LocksSet.h"
#include "jobs/SheetDialogs.h"
#include "jobs/UGSheet.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/Workstation.h"
#include "support/DescribedShapeGenerator.h"
#include "support/SheetWorker.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void Answer(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The program's end once its documents are closed: the locks it left go, and what its user was
// told is written.
void EndProgram()
{
    CLocksSet().UnlockAll();
    QStringList told;
    for (const CUiCall& c : GetHeadlessUI()->Calls())
        if (c.kind == CUiCall::Box || c.kind == CUiCall::Error)
            told << QString(c.text).replace(QLatin1Char('\n'), QLatin1Char('/'));
    Answer(QStringLiteral("TOLD ") + told.join(QLatin1Char('|')));
    GetCatalog().Close();
}

int Edit(const QString& job, const QString& shapesFile)
{
    if (!StartWorkerProgram()) {
        Answer(QStringLiteral("FAILED catalogue"));
        return 1;
    }
    CDescribedShapeGenerator generator;
    struct CUninstall {
        ~CUninstall() { SetShapeGenerator(nullptr); }
    } uninstall;
    if (!shapesFile.isEmpty()) {
        QFile shapes(shapesFile);
        if (!shapes.open(QIODevice::ReadOnly)) {
            Answer(QStringLiteral("FAILED shapes"));
            return 1;
        }
        generator.SetDescription(QString::fromUtf8(shapes.readAll()));
        SetShapeGenerator(&generator);
    }
    CLocksSet().UnlockAll();
    auto* doc = new CJobDoc;   // it goes with its closing
    if (!doc->OpenJob(job) || !doc->GetCurrentSheet()) {
        Answer(QStringLiteral("FAILED open"));
        return 1;
    }
    CUGSheet* s = doc->GetCurrentSheet();
    Answer(QStringLiteral("OPENED"));
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList w = QString::fromLocal8Bit(line.c_str()).trimmed().split(QLatin1Char(' '));
        if (w[0] == QLatin1String("show")) {
            // As a click on the sheet's tab chooses it.
            for (const CGridTab& t : s->GetTabs())
                if (t.title == w.value(1))
                    s->SetCurrentTab(t.id);
            Answer(QStringLiteral("SHOWN %1 %2").arg(s->IsReadOnly() ? 1 : 0).arg(s->GetLastRow() + 1));
        } else if (w[0] == QLatin1String("type")) {
            TypeDucts(s, w.value(1).toInt(), w.value(2));
            Answer(QStringLiteral("TYPED %1").arg(s->GetLastRow() + 1));
        } else if (w[0] == QLatin1String("edit")) {
            const bool typed = TypeIntoGrid(s, w.value(1).toInt(), w.value(2).toLong(), w.value(3), CGridCore::MoveRight);
            Answer(typed ? QStringLiteral("EDITED") : QStringLiteral("FAILED edit"));
        } else if (w[0] == QLatin1String("command")) {
            UINT id = 0;
            if (w.value(1) == QLatin1String("setvalue")) {
                s->OnTH_LClicked(SC_AMOUNT, -1, true, false);
                GetHeadlessSheetDialogs()->Queue(QStringLiteral("SetValue"), {true, 0, QStringLiteral("4"), QString()});
                id = ID_EDIT_SET_VALUE;
            } else if (w.value(1) == QLatin1String("paste")) {
                s->OnEditSelectAll();
                s->OnCmdMsg(ID_EDIT_COPY, nullptr);
                s->ClearSelections();
                id = ID_EDIT_PASTE;
            } else if (w.value(1) == QLatin1String("recalc")) {
                GetHeadlessSheetDialogs()->QueueOk(QStringLiteral("Recalc"), 2);
                id = ID_EDIT_RECALC;
            } else if (w.value(1) == QLatin1String("checkall")) {
                id = ID_EDIT_CHECKALL;
            }
            if (w.value(2) == QLatin1String("hold"))
                QTimer::singleShot(0, [] {
                    Answer(QStringLiteral("RUNNING"));
                    for (;;)
                        QThread::sleep(1);
                });
            Answer(id && s->OnCmdMsg(id, nullptr) ? QStringLiteral("DONE") : QStringLiteral("FAILED command"));
        } else if (w[0] == QLatin1String("produce")) {
            const qsizetype told = GetHeadlessUI()->Calls().size();
            GetHeadlessSheetDialogs()->QueueOk(QStringLiteral("ProductionType"), w.value(1).toInt());
            s->OnGenerateParts();
            const int shop = doc->GetSheetsSet() ? doc->GetSheetsSet()->m_Ref.toInt() : 0;
            QStringList texts;
            const QList<CUiCall> calls = GetHeadlessUI()->Calls();
            for (qsizetype i = told; i < calls.size(); ++i)
                if (calls[i].kind == CUiCall::Box || calls[i].kind == CUiCall::Error)
                    texts << QString(calls[i].text).replace(QLatin1Char('\n'), QLatin1Char('/'));
            Answer(shop > 0 && (doc->GetSheetStatus() & 0x10) ? QStringLiteral("DONE %1").arg(shop)
                                                               : QStringLiteral("FAILED ") + texts.join(QLatin1Char('|')));
        } else if (w[0] == QLatin1String("state")) {
            Answer(QStringLiteral("STATE %1 %2 %3").arg(s->IsReadOnly() ? 1 : 0).arg(s->GetLastRow() + 1).arg(s->UnsavedRows().size()));
        } else if (w[0] == QLatin1String("errors")) {
            QStringList texts;
            for (const CUiCall& c : GetHeadlessUI()->CallsOf(CUiCall::Error))
                texts << QString(c.text).replace(QLatin1Char('\n'), QLatin1Char('/'));
            Answer(QStringLiteral("ERRORS ") + texts.join(QLatin1String(" | ")));
        } else if (w[0] == QLatin1String("close")) {
            doc->OnCloseDocument();
            Answer(QStringLiteral("CLOSED"));
            break;
        }
    }
    EndProgram();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool import = argc > 1 && qstrcmp(argv[1], "--import") == 0;
    const bool edit = argc > 1 && qstrcmp(argv[1], "--edit") == 0;
    if (import || edit) {
        --argc;
        ++argv;
    }
    if (edit)
        return Edit(QString::fromLocal8Bit(argc > 1 ? argv[1] : ""), QString::fromLocal8Bit(argc > 2 ? argv[2] : ""));
    if (argc < 5) {
        std::fprintf(stderr, "usage: production_worker [--import] job sheet type|file shapes-file|filter\n");
        return 2;
    }
    const QString job = QString::fromLocal8Bit(argv[1]);
    const QString sheet = QString::fromLocal8Bit(argv[2]);
    const int type = std::atoi(argv[3]);
    QFile shapes(QString::fromLocal8Bit(argv[4]));
    if (!import && !shapes.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no shapes description\n");
        return 2;
    }
    if (!StartWorkerProgram()) {
        std::printf("FAILED catalogue\n");
        return 1;
    }
    const QByteArray stop = argc > 5 ? QByteArray(argv[5]) : QByteArray();
    if (stop == "hold" || stop == "pause") {
        FactoryHookFn() = [stop](const QString& event, intptr_t shopNo, void*) {
            if (event != QLatin1String("OnStartProduction"))
                return 0;
            QStringList texts;
            for (const CUiCall& c : GetHeadlessUI()->Calls())
                if (c.kind == CUiCall::Box || c.kind == CUiCall::Error)
                    texts << c.text;
            std::printf("RUNNING %d %s\n", int(shopNo), texts.join(QLatin1Char('|')).toLocal8Bit().constData());
            std::fflush(stdout);
            if (stop == "pause") {
                std::string line;
                std::getline(std::cin, line);
                return 0;
            }
            for (;;)
                QThread::sleep(1);
        };
    }
    CDescribedShapeGenerator generator;
    if (!import) {
        generator.SetDescription(QString::fromUtf8(shapes.readAll()));
        SetShapeGenerator(&generator);
    }
    SheetExchange().openImportFilter = OpenImportFilter;
    // What the program's start-up does after the catalogue opened.
    CLocksSet().UnlockAll();
    GetFactory()->CleanUnfinishedRuns();

    int result = 1;
    {
        CJobDoc doc;
        if (import && doc.OpenJob(job, sheet) && doc.GetCurrentSheet()) {
            std::printf("STARTED\n");
            std::fflush(stdout);
            std::printf("DONE %d\n", doc.GetCurrentSheet()->ImportSheet(std::atoi(argv[4]), QString::fromLocal8Bit(argv[3]), true));
            result = 0;
        } else if (!import && doc.OpenJob(job, sheet) && doc.GetCurrentSheet()) {
            GetHeadlessSheetDialogs()->QueueOk(QStringLiteral("ProductionType"), type);
            std::printf("STARTED\n");
            std::fflush(stdout);
            if (argc > 6 && QByteArray(argv[5]) == "gate")
                while (!QFileInfo::exists(QString::fromLocal8Bit(argv[6])))
                    QThread::msleep(1);
            doc.GetCurrentSheet()->OnGenerateParts();
            const int shop = doc.GetSheetsSet() ? doc.GetSheetsSet()->m_Ref.toInt() : 0;
            if (shop > 0 && (doc.GetSheetStatus() & 0x10)) {
                std::printf("DONE %d\n", shop);
                result = 0;
            }
        }
        if (result != 0) {
            QStringList texts;
            for (const CUiCall& c : GetHeadlessUI()->Calls())
                if (c.kind == CUiCall::Box || c.kind == CUiCall::Error)
                    texts << c.text;
            std::printf("FAILED %s\n", texts.join(QLatin1Char('|')).toLocal8Bit().constData());
        }
    }
    std::fflush(stdout);
    SetShapeGenerator(nullptr);
    EndProgram();
    return result;
}

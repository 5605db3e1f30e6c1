// One workstation of the shop load trial (test_shop_load.cpp). On the catalogue, databases and
// data folder of its machine settings (KESTRIN_MACHINE_SETTINGS) it starts as the program does
// and, once the start file exists, works for the given seconds as a user at a job window does,
// its event loop waiting between actions as the window's does:
//   type <job> <sheet>           a straight duct typed into the sheet's empty row every 100 ms
//   produce <job> <sheet>...     the sheets produced one after the other (production type 1)
//   bulk <job> <sheet>           Set value (Amount 4) and Recalculate over all rows, in turn
// Then it closes the job as its window does and writes what happened:
//   DONE <actions> <rows typed>   (rows only for type)
//   SAID <text>                   every box and error-pane text it was shown
// Usage: shop_load_worker <role> <seconds> <start file> <shapes file> <job> <sheet>...
#include "host/HostCommandIds.h"
#include "jobs/JobCommandIds.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetDialogs.h"
#include "support/DescribedShapeGenerator.h"
#include "support/SheetWorker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

// The window's event loop between two actions: it waits for events as the real one does.
void Idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The job opened at `sheet`, as the job manager opens it; null when it does not open.
CJobDoc* OpenAt(const QString& job, const QString& sheet)
{
    auto* doc = new CJobDoc;   // it goes with its closing
    if (!doc->OpenJob(job, sheet) || !doc->GetCurrentSheet()) {
        doc->OnCloseDocument();
        return nullptr;
    }
    return doc;
}

bool RunCommand(CUGSheet* s, bool setValue)
{
    if (setValue) {
        s->OnTH_LClicked(SC_AMOUNT, -1, true, false);
        GetHeadlessSheetDialogs()->Queue(QStringLiteral("SetValue"), {true, 0, QStringLiteral("4"), QString()});
        return s->OnCmdMsg(ID_EDIT_SET_VALUE, nullptr);
    }
    GetHeadlessSheetDialogs()->QueueOk(QStringLiteral("Recalc"), 2);
    return s->OnCmdMsg(ID_EDIT_RECALC, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 7) {
        std::fprintf(stderr, "usage: shop_load_worker role seconds start-file shapes-file job sheet...\n");
        return 2;
    }
    const QByteArray role = argv[1];
    const int seconds = std::atoi(argv[2]);
    const QString start = QString::fromLocal8Bit(argv[3]);
    QFile shapes(QString::fromLocal8Bit(argv[4]));
    const QString job = QString::fromLocal8Bit(argv[5]);
    QStringList sheets;
    for (int i = 6; i < argc; ++i)
        sheets << QString::fromLocal8Bit(argv[i]);
    if (!shapes.open(QIODevice::ReadOnly) || !StartWorkerProgram()) {
        std::printf("FAILED start\n");
        return 1;
    }
    CDescribedShapeGenerator generator;
    generator.SetDescription(QString::fromUtf8(shapes.readAll()));
    SetShapeGenerator(&generator);
    GetFactory()->CleanUnfinishedRuns();

    while (!QFileInfo::exists(start))
        QThread::msleep(5);
    QElapsedTimer clock;
    clock.start();
    const qint64 until = qint64(seconds) * 1000;
    int actions = 0;
    long typed = 0;
    if (role == "produce") {
        for (const QString& sheet : sheets) {
            if (clock.elapsed() >= until)
                break;
            CJobDoc* doc = OpenAt(job, sheet);
            if (!doc)
                continue;
            GetHeadlessSheetDialogs()->QueueOk(QStringLiteral("ProductionType"), 1);
            doc->GetCurrentSheet()->OnGenerateParts();
            ++actions;
            Idle(20);
            doc->OnCloseDocument();
            Idle(20);
        }
    } else if (CJobDoc* doc = OpenAt(job, sheets.value(0))) {
        CUGSheet* s = doc->GetCurrentSheet();
        const long before = s->GetLastRow() + 1;
        for (bool setValue = true; clock.elapsed() < until; setValue = !setValue) {
            if (role == "type")
                TypeDucts(s, 1, QStringLiteral("1000"));
            else
                RunCommand(s, setValue);
            ++actions;
            Idle(100);
        }
        typed = s->GetLastRow() + 1 - before;
        doc->OnCloseDocument();
    } else {
        std::printf("FAILED open\n");
    }
    std::printf("DONE %d %ld\n", actions, typed);
    for (const CUiCall& c : GetHeadlessUI()->Calls())
        if (c.kind == CUiCall::Box || c.kind == CUiCall::Error)
            std::printf("SAID %s\n", QString(c.text).replace(QLatin1Char('\n'), QLatin1Char('/')).toLocal8Bit().constData());
    std::fflush(stdout);
    SetShapeGenerator(nullptr);
    GetCatalog().Close();
    return 0;
}

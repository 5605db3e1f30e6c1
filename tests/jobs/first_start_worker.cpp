// One workstation of the first-start trials (test_first_start.cpp): on the folder its machine
// settings name (KESTRIN_MACHINE_SETTINGS), once the start file exists, it starts as the program
// does (the catalogue's opening makes the jobs, production and invoice databases that hold no
// table yet), then stores rows one transaction each into one of them and says each once it is
// committed:
//   ROW <key>        a row stored: jobs: a job (its title), prod: a plate (its Length),
//                    invoices: a position (its InvoiceNo)
//   ERROR <text>     a write refused (the worker stops storing)
//   DONE <rows>
// At the moment a database was judged to be made and before it is made (the making hook), it
// makes the file <barrier><n> and waits until <barrier>0 .. <barrier><count - 1> all exist, so
// that every worker judged the file before any makes it; with a hold file it then waits until
// that file exists too. After `release after` rows it makes the release file (at its end when it
// stored fewer).
// Usage: first_start_worker <jobs|prod|invoices> <n> <rows> <start file> <barrier> <count>
//                           [<hold file>] [<release after> <release file>]
#include "jobs/InvoiceDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/ProductionSets.h"
#include "support/SheetWorker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

namespace {

// Waits until the file exists, a minute at most.
void WaitFor(const QString& file)
{
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(file) && t.elapsed() < 60000)
        QThread::msleep(5);
}

void Touch(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::WriteOnly);
}

// One row of the database in a transaction of its own; its key.
QString StoreRow(const QByteArray& what, CDbConnection& db, int n, int i)
{
    CDbTransaction trans(db);
    int key = 0;
    if (what == "jobs") {
        // By its title: the programs' JobIDs are alike once each drew them from a file of its own.
        CJobsSet jobs(&db);
        jobs.Open();
        jobs.AddNew();
        jobs.m_Job_Title = QStringLiteral("W%1-%2").arg(n).arg(i);
        jobs.Update();
        trans.Commit();
        return QStringLiteral("W%1-%2").arg(n).arg(i);
    } else if (what == "prod") {
        CPlatesSet plates(&db);
        plates.Open();
        plates.AddNew();
        key = n * 1000 + i + 1;   // never 0, which the set stores as no value
        plates.m_MaterialID = 1;
        plates.m_Length = qint16(key);
        plates.m_Width = 1000;
        plates.m_Amount = 1;
        plates.Update();
    } else {
        CInvoiceDataSet positions(&db);
        positions.Open();
        positions.AddNew();
        key = n * 1000 + i + 1;   // never 0, which the set stores as no value
        positions.m_InvoiceNo = key;
        positions.m_Position = QString::number(i);
        positions.Update();
    }
    trans.Commit();
    return QString::number(key);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 7) {
        std::fprintf(stderr, "usage: first_start_worker what n rows start-file barrier count [hold] [after release]\n");
        return 2;
    }
    const QByteArray what = argv[1];
    const int n = std::atoi(argv[2]);
    const int rows = std::atoi(argv[3]);
    const QString start = QString::fromLocal8Bit(argv[4]);
    const QString barrier = QString::fromLocal8Bit(argv[5]);
    const int count = std::atoi(argv[6]);
    const QString hold = argc > 7 ? QString::fromLocal8Bit(argv[7]) : QString();
    const int releaseAfter = argc > 9 ? std::atoi(argv[8]) : -1;
    const QString release = argc > 9 ? QString::fromLocal8Bit(argv[9]) : QString();

    SetDatabaseMakingHook([&](const QString&) {
        Touch(barrier + QString::number(n));
        for (int k = 0; k < count; ++k)
            WaitFor(barrier + QString::number(k));
        if (!hold.isEmpty())
            WaitFor(hold);
    });
    WaitFor(start);
    if (!StartWorkerProgram()) {
        std::printf("ERROR start\n");
        return 1;
    }
    int stored = 0;
    try {
        CDbConnection db;
        if (what == "jobs")
            OpenJobsDatabase(db);
        else if (what == "prod")
            OpenProdDatabase(db);
        else
            OpenInvoiceDatabase(db);
        for (int i = 0; i < rows; ++i) {
            const QString key = StoreRow(what, db, n, i);
            std::printf("ROW %s\n", key.toUtf8().constData());
            std::fflush(stdout);
            if (++stored == releaseAfter)
                Touch(release);
            QThread::msleep(10);
        }
    } catch (const CDbException& e) {
        std::printf("ERROR %s\n", e.Text().toLocal8Bit().constData());
    }
    if (!release.isEmpty())
        Touch(release);   // a worker that stored less lets the held one go all the same
    std::printf("DONE %d\n", stored);
    std::fflush(stdout);
    GetCatalog().Close();
    return 0;
}

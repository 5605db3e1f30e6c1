// A program that ends with its databases still open, as a program that forgot to close them
// (or was interrupted) would: the catalogue exit test runs it as a child process.
//   exit_probe main [folder]    the main thread opens the catalogue, the jobs and the production
//                               database
//   exit_probe thread [folder]  a worker thread opens the jobs and the production database and
//                               ends; the main thread then opens the catalogue
// The folder is the program's folder the machine settings' folders are relative to.
// The files are those of the machine settings (KESTRIN_MACHINE_SETTINGS). Exit code 0 after a
// normal return; 3 when an opening failed.
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "jobs/JobsDatabase.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbRecordset.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Kept until the very end of the process, past main and its thread.
struct COpenFiles {
    std::unique_ptr<CDbConnection> jobs, prod;
};
COpenFiles g_open;

bool OpenJobsAndProd()
{
    try {
        g_open.jobs = std::make_unique<CDbConnection>();
        OpenJobsDatabase(*g_open.jobs);
        g_open.prod = std::make_unique<CDbConnection>();
        OpenProdDatabase(*g_open.prod);
        g_open.jobs->Execute(QStringLiteral("UPDATE UniqueIDs SET CompanyID = CompanyID"));
        return true;
    } catch (const CDbException& e) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(e.Text()));
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_bCommandLineMode = true;
    // The program's folder, against which the machine settings' relative folders read: the one
    // the caller names (where it wrote them), else the probe's own.
    g_sWorkingDir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QCoreApplication::applicationDirPath();
    StartSettings();
    const bool inThread = argc > 1 && std::strcmp(argv[1], "thread") == 0;
    bool ok = true;
    if (inThread) {
        std::thread worker([&ok] { ok = OpenJobsAndProd(); });
        worker.join();
    } else {
        ok = OpenJobsAndProd();
    }
    if (!ok || !GetCatalog().Open(GetCatalogDatabaseName()))
        return 3;
    QString group;
    int classType = 0, billType = 0;
    long side = 0;
    GetCatalog().SetPartValues(1, GetCatalog().MakeDefList(1));
    GetCatalog().CalcGroup(1, 1, group, classType, billType, side);
    std::printf("opened %s\n", qUtf8Printable(group));
    return 0;
}

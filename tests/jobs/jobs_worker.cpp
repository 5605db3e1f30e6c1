// A second workstation for the two-process test: on the jobs file named by the machine
// settings (KESTRIN_MACHINE_SETTINGS) it draws RowIDs and ShopNos and tries to lock sheets,
// and writes what it got to standard output:
//   HWID <hex> / ROW <id> / SHOP <id> / LOCK <sheet> <0|1> / READY; after a first line on
//   standard input ELSEWHERE <sheet> <0|1> / CHECKED; after a second one DONE.
//   ERROR <text> for a draw that failed.
// Usage: jobs_worker <rows> <shops> <first sheet> <last sheet> [<start file>]
// With a start file it waits until the file exists, so that two workers start together.
// The locks it took stay until it is told to end, so that the other worker sees them.
#include "host/Globals.h"
#include "jobs/JobsSets.h"
#include "jobs/LocksSet.h"
#include "jobs/NumbersSet.h"
#include "platform/Settings.h"
#include "platform/Workstation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: jobs_worker rows shops firstSheet lastSheet [startFile]\n");
        return 2;
    }
    const int rows = std::atoi(argv[1]);
    const int shops = std::atoi(argv[2]);
    const int firstSheet = std::atoi(argv[3]);
    const int lastSheet = std::atoi(argv[4]);
    const unsigned long pauseUs = 1000;
    g_sWorkingDir = QCoreApplication::applicationDirPath();
    g_bCommandLineMode = true;
    StartSettings();
    g_nHardwareID = GetWorkstationID();
    if (argc > 5) {
        const QString start = QString::fromLocal8Bit(argv[5]);
        while (!QFileInfo::exists(start))
            QThread::usleep(200);
    }

    CDbConnection db;
    OpenJobsDatabase(db);
    std::string out = "HWID " + CLocksSet::WorkstationText().toStdString() + "\n";
    out.reserve(size_t(rows + shops + 200) * 24);
    int failures = 0;
    try {
        const int total = rows + shops;
        for (int i = 0; i < total; ++i) {
            // Shop numbers are drawn among the rows, as a production run would.
            const bool shop = shops > 0 && i % (total / shops) == 0 && i / (total / shops) < shops;
            const UNIQUE_ID kind = shop ? UID_SHOPNO : UID_ROWID;
            const int id = CNumbersSet::DrawID(db, kind, true);
            out += (shop ? "SHOP " : "ROW ") + std::to_string(id) + "\n";
            // A workstation does something between two draws. Without any pause the engine's
            // busy wait (polls up to 100 ms apart) could miss every gap of a process that
            // draws in a tight loop for longer than the busy timeout.
            QThread::usleep(pauseUs);
        }
    } catch (const CDbException& e) {
        ++failures;
        out += "ERROR " + e.Text().toStdString() + "\n";
    }

    std::vector<std::unique_ptr<CLocksSet>> holders;
    for (int sheet = firstSheet; sheet <= lastSheet; ++sheet) {
        auto locks = std::make_unique<CLocksSet>(&db);
        const bool got = locks->Lock(sheet);
        out += "LOCK " + std::to_string(sheet) + (got ? " 1" : " 0") + "\n";
        holders.push_back(std::move(locks));
    }
    std::fputs(out.c_str(), stdout);
    std::fputs("READY\n", stdout);
    std::fflush(stdout);

    // Holding the locks: on the first line, report what the other side holds; on the second,
    // let go and end.
    std::string line;
    std::getline(std::cin, line);
    out.clear();
    for (int sheet = firstSheet; sheet <= lastSheet; ++sheet) {
        CLocksSet probe(&db);
        out += "ELSEWHERE " + std::to_string(sheet) + (probe.IsLockedElsewhere(sheet) ? " 1" : " 0") + "\n";
    }
    out += "CHECKED\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    std::getline(std::cin, line);
    holders.clear();
    std::fputs("DONE\n", stdout);
    std::fflush(stdout);
    return failures ? 1 : 0;
}

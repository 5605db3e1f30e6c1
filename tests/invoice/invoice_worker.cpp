// A workstation for the two-process invoice-number test: on the invoice file named by the
// machine settings (KESTRIN_MACHINE_SETTINGS) it makes <count> invoices over one sheet and,
// with "give-back", deletes each again at once (its number goes back while it is the last one),
// else keeps them. It writes NUMBER <n> for every invoice made, ERROR <text> for a failure
// (a busy database is tried again), and DONE at the end.
// Usage: invoice_worker <count> <sheet> keep|give-back <start file>
#include "host/Globals.h"
#include "jobs/InvoiceDatabase.h"
#include "platform/Settings.h"
#include "platform/db/DbException.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: invoice_worker count sheet keep|give-back startFile\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const int sheet = std::atoi(argv[2]);
    const bool giveBack = std::string(argv[3]) == "give-back";
    g_sWorkingDir = QCoreApplication::applicationDirPath();
    g_bCommandLineMode = true;
    StartSettings();
    while (!QFileInfo::exists(QString::fromLocal8Bit(argv[4])))
        QThread::usleep(200);

    CDbConnection db;
    OpenInvoiceDatabase(db);
    std::string out;
    const QVector<CInvoicePosition> positions{{QStringLiteral("1.1"), QStringLiteral("Duct"), 100, QStringLiteral("St"),
                                               1000, 0}};
    for (int i = 0; i < count; ++i) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            try {
                CInvoicesSet book(&db);
                if (!giveBack)   // the kept invoices all go over the one sheet
                    db.Execute(QStringLiteral("UPDATE Sheets SET Stat = Stat & ? WHERE SheetID=?"), {~0x80, sheet});
                const int no = book.CreateInvoice({sheet}, positions, 1600);
                out += "NUMBER " + std::to_string(no) + "\n";
                if (giveBack)
                    book.DeleteInvoice(no);
                break;
            } catch (const CDbException& e) {
                if (e.Code() != CDbException::Locked) {
                    out += "ERROR " + e.Text().toStdString() + "\n";
                    break;
                }
                QThread::usleep(1000);   // the other workstation writes: try again
            } catch (const CInvoicesSet::AlreadyInvoiced&) {
                out += "ERROR invoiced\n";
                break;
            }
        }
    }
    out += "DONE\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

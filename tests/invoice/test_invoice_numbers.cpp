// Invoice numbers from two workstations on one invoice database: one keeps every invoice it makes,
// the other deletes each of its invoices at once (giving the number back while it is the last).
// No number is ever held by two invoices.
#include "InvoiceDlgTestEnv.h"
#include <QProcess>
#include <QSettings>

namespace {

class InvoiceNumbers : public CInvoiceEngineTest {};

TEST_P(InvoiceNumbers, TwoWorkstationsNeverShareANumber)
{
    const QString worker = QDir(BinDir()).filePath("invoice_worker");
    ASSERT_TRUE(QFile::exists(worker));
    Inv();   // the links to the jobs database are made once, before the workstations start
    m_inv.reset();
    const QString start = Path("start");
    const int count = 60;
    QProcess procs[2];
    const char* modes[2] = {"keep", "give-back"};
    const int sheets[2] = {kS1, kS2};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(StartWorkstation(procs[i], i, worker,
                                     {QString::number(count), QString::number(sheets[i]), modes[i], start}));
    }
    {
        QFile go(start);
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    }
    QStringList numbers[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(procs[i].waitForFinished(120000));
        const QString out = QString::fromUtf8(procs[i].readAllStandardOutput());
        EXPECT_TRUE(out.contains("DONE")) << out.toStdString();
        EXPECT_FALSE(out.contains("ERROR")) << out.toStdString();
        for (const QString& line : out.split('\n'))
            if (line.startsWith("NUMBER "))
                numbers[i] << line.mid(7);
    }
    EXPECT_EQ(numbers[0].size(), count);
    EXPECT_EQ(numbers[1].size(), count);
    // The kept invoices have distinct numbers, and each is still there with its own sheet.
    EXPECT_EQ(QSet<QString>(numbers[0].begin(), numbers[0].end()).size(), count);
    EXPECT_EQ(InvCount("Invoices"), count);
    EXPECT_EQ(Inv().SelectValue("SELECT count(DISTINCT InvoiceNo) FROM Invoices").toInt(), count);
    EXPECT_EQ(InvCount("Invoices", QString("SheetID=%1").arg(int(kS1))), count);
}

KESTRIN_DB_ENGINES(InvoiceNumbers);

}  // namespace

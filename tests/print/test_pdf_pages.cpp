// A print run in a PDF file, checked with outside readers: two Printprobe jobs of a type-1 run
// (3 and 2 pages; the second with a barcode item and a part item over a run written by the
// production run's writers) printed without dialog by PrintPrintjob on a machine without a
// printer, then pdfinfo, pdftotext, pdftoppm and zbarimg; a print killed while it writes the
// file, and one onto a full disk, read by pdftotext. The outside programs are started with QProcess; a missing one
// fails the test.
#include "CutFixtures.h"
#include "PrintHostEnv.h"
#include "common/InjectedKill.h"
#include "common/SmallDisk.h"

#include "platform/Language.h"

#include <QImage>
#include <cerrno>
#include <cstring>
#include <unistd.h>

class PdfPages : public CPrintHostTest {};

TEST_F(PdfPages, APrintRunOfFivePagesReadsBack)
{
    QDir().mkpath(Path("data"));
    cutfixtures::WriteRun(Path("data"), 4711);
    WriteMachineString("Config", "Data Path", Path("data"));
    RunSql(Path("db/RiduVez.kdb"),
           "DELETE FROM PrintJobs WHERE Type = 1;"
           "INSERT INTO PrintJobs (Name, Parameters, Descr_DEU, Descr_ENU, Type, Copies, \"Order\") VALUES "
           "('3', '', 'Teile', 'Parts', 1, 1, 10), "
           "('2', '/b Code128,4711-0012 /p4711,1,800,600', 'Teile', 'Parts', 1, 1, 20);");
    ASSERT_TRUE(StartWithProbe());
    m_app->PrintPrintjob(PRINTJOB_ORDER, 4711, true);
    EXPECT_EQ(UI()->CountOf(CUiCall::Print), 0);
    const QString pdfPath = Path("pdf/Kestrin 3D Factory - Shop list 4711.pdf");
    ASSERT_TRUE(QFile::exists(pdfPath)) << PdfFiles().join(", ").toStdString();

    const QString info = Outside("pdfinfo", { pdfPath });
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+5\\b"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Kestrin 3D Factory - Shop list 4711"))) << info.toStdString();
    const QString text = PdfText(pdfPath);
    // The job id is the order's (Orders 4711: job 7).
    EXPECT_TRUE(text.contains("PROBE Rapportor.so Parts job 7 page 3/3 run 3/5")) << text.toStdString();
    EXPECT_TRUE(text.contains("job 7 page 1/2 run 4/5")) << text.toStdString();

    Outside("pdftoppm", { "-r", "300", "-f", "4", "-l", "5", "-png", pdfPath, Path("page") });
    EXPECT_EQ(Outside("zbarimg", { "--raw", "-q", Path("page-4.png") }).trimmed(), "4711-0012");

    // Page 5: the part item (the 100 mm square into 80 x 60 mm: 60 x 60 mm at 10 mm, 50 mm) is
    // drawn inside its rectangle; nothing else lies below the barcode.
    QImage image(Path("page-5.png"));
    ASSERT_FALSE(image.isNull());
    const double px = 300.0 / 254.0;
    const QRect item = QRectF(QPointF(100 * px, 500 * px), QPointF(700 * px, 1100 * px)).toAlignedRect().adjusted(-20, -20, 20, 20);
    int inside = 0, outside = 0;
    for (int y = int(450 * px); y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                (item.contains(x, y) ? inside : outside)++;
    EXPECT_GT(inside, 20000);
    EXPECT_EQ(outside, 0);
}

// A print into an existing PDF file, in a process of its own (write_probe) that strace kills at
// each of its writes and at each rename: pdftotext then reads the old page or the new one, never
// an empty or cut file; the new file is on the disk before it takes the old one's name.
TEST_F(PdfPages, AKilledPrintLeavesTheOldFileOrTheNew)
{
    ASSERT_TRUE(CInjectedKill::Available()) << "the kill trials need strace (kestrin.sh installs it)";
    const CWriteProbe probe(BinDir(), Dir());
    QDir().mkpath(Path("pdf"));
    const QString pdf = Path("pdf/Liste.pdf");
    ASSERT_EQ(probe.Run({"pdf", pdf, "OLD PAGE"}), 0);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray old = file.readAll();
    file.close();
    ASSERT_TRUE(PdfText(pdf).contains("OLD PAGE"));
    const QStringList args = {"pdf", pdf, "NEW PAGE"};
    const CTracedRun run = probe.Killer().Traced("write,fsync,fdatasync,rename", args);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(CInjectedKill::Unsafe(run, pdf).toStdString(), "");
    ASSERT_TRUE(PdfText(pdf).contains("NEW PAGE"));

    auto state = [&]() -> QString {
        QFile f(pdf);
        if (!f.open(QIODevice::ReadOnly))
            return "no file";
        if (f.readAll() == old)
            return "old";
        QProcess text;
        text.start("pdftotext", {pdf, "-"});
        text.waitForFinished(60000);
        const QString read = QString::fromUtf8(text.readAllStandardOutput() + text.readAllStandardError());
        return text.exitCode() == 0 && read.contains("NEW PAGE") ? "new" : "pdftotext: " + read.left(200);
    };
    auto restore = [&] {
        QFile f(pdf);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(old);
    };
    probe.Killer().ExpectOldOrNew(args, Path("pdf"), state, restore, [&] { probe.Clean(Path("pdf")); });
}

// A print over an existing PDF file on a full disk: a tmpfs of its own, filled to its last byte,
// and with one page of 4096 bytes free (where the file was seen cut at 4096 bytes). The print
// engine drops the system's refusal of its writes; the program finds the file not whole, says so
// with 61018 and the system's reason, says nothing of a file written, and the old file stays as
// it was, read by pdftotext. With room again the print writes the new file.
TEST_F(PdfPages, APrintOntoAFullDiskSaysSoAndLeavesTheOldFile)
{
    const QString disk = Path("disk");
    const CSmallDisk small(disk);
    if (!small.Mounted())
        GTEST_SKIP() << CSmallDisk::Unmounted();
    const CWriteProbe probe(BinDir(), Dir());
    const QString pdf = disk + "/Liste.pdf";
    ASSERT_EQ(probe.Run({"pdf", pdf, "OLD PAGE"}), 0);
    const QByteArray old = ReadAll(pdf);
    ASSERT_TRUE(PdfText(pdf).contains("OLD PAGE"));
    for (const qint64 left : {qint64(0), qint64(4096)}) {
        SCOPED_TRACE(left);
        small.FillLeaving(left);
        if (HasFatalFailure())
            return;

        QProcess print;
        print.setProcessEnvironment(probe.Environment());
        print.start(probe.Program(), {"pdf", pdf, "NEW PAGE"});
        ASSERT_TRUE(print.waitForFinished(60000));
        const QString err = QString::fromUtf8(print.readAllStandardError());
        EXPECT_EQ(print.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains("BOX " + FormatStr(61018, QDir::toNativeSeparators(pdf), std::strerror(ENOSPC))))
            << err.toStdString();
        EXPECT_FALSE(err.contains(FormatStr(60838, QDir::toNativeSeparators(pdf)).replace('\n', ' '))) << err.toStdString();
        EXPECT_EQ(ReadAll(pdf), old);
        EXPECT_TRUE(PdfText(pdf).contains("OLD PAGE"));
        EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' ').toStdString(), "Liste.pdf filler");
        ASSERT_TRUE(QFile::remove(disk + "/filler"));
    }
    ASSERT_EQ(probe.Run({"pdf", pdf, "NEW PAGE"}), 0);
    EXPECT_TRUE(PdfText(pdf).contains("NEW PAGE"));
}

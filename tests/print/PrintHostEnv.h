// The print host's tests: the program started on copies of the demo files with the print jobs
// of tests/fixtures/catalog/print.sql, job 7 "Miller Hall" with sheet 11 "Ground floor" and
// three rows, order 4711 for that sheet, and PDF files into the sandbox's "pdf" folder. A test
// may give the program a folder of its own in which Printprobe.so is copied as Rapportor.so
// and Labelpress.so (ProbeFolder).
#pragma once
#include "../app/ShellTestEnv.h"
#include "host/PrintRun.h"
#include "platform/db/DbConnection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

class CPrintHostTest : public CShellTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        m_bShow = false;
        ResetPrintRun();
        RunSql(Path("db/RiduVez.kdb"), QString::fromUtf8(ReadAll(QStringLiteral(KESTRIN_FIXTURES) + "/catalog/print.sql")));
        RunSql(Path("db/Jobs.mdb"),
               "INSERT INTO Jobs (JobID, Job_Title, AufmassID) VALUES (7, 'Miller Hall', 1);"
               "INSERT INTO Sheets (JobID, SheetID, Sheet_Title) VALUES (7, 11, 'Ground floor');"
               "INSERT INTO Sheet_Data (SheetID, RowID, \"Order\", Label) VALUES (11, 101, 1, 'a'), (11, 102, 2, 'b'), "
               "(11, 103, 3, 'c');"
               "INSERT INTO Orders (OrderNumber, JobID, SheetID) VALUES (4711, 7, 11);");
        WriteProfileString("Printing", "PDF Folder", Path("pdf"));
    }
    void TearDown() override
    {
        CShellTest::TearDown();
        ResetPrintRun();
    }

    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void RunSql(const QString& file, const QString& sql)
    {
        CDbConnection db;
        db.Open(file);
        db.ExecuteScript(sql);
        db.Close();
    }
    // A program folder with the program's files, and Printprobe.so as the report and label
    // modules unless modules is false.
    QString ProbeFolder(bool modules = true)
    {
        const QString folder = Path("program");
        CopyProgramFiles(BinDir(), folder,
                         { "Kestrin_ENU.lng", "Kestrin_DEU.lng", "RiduVez.img", "Jobs.img", "Prod.img", "Invoices.img" });
        if (modules)
            for (const char* name : { "Printprobe.so", "Rapportor.so", "Labelpress.so" })
                QFile::copy(QDir(BinDir()).filePath("Printprobe.so"), QDir(folder).filePath(name));
        return folder;
    }
    // Starts the program in a program folder of its own.
    bool StartIn(const QString& folder)
    {
        return Start({}, [folder](CKestrinApp& app) { app.SetProgramFolder(folder); });
    }
    bool StartWithProbe() { return StartIn(ProbeFolder()); }

    // The files of the PDF folder.
    QStringList PdfFiles() const { return QDir(Path("pdf")).entryList({ "*.pdf" }, QDir::Files, QDir::Name); }

    // An outside program's standard output; a program that cannot run fails the test.
    static QString Outside(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForStarted()) {
            ADD_FAILURE() << program.toStdString() << " could not be started";
            return QString();
        }
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static QString PdfText(const QString& pdf) { return Outside("pdftotext", { "-layout", pdf, "-" }); }
    static int PdfPages(const QString& pdf)
    {
        const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(Outside("pdfinfo", { pdf }));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    static QString PdfTitle(const QString& pdf)
    {
        const QRegularExpressionMatch m = QRegularExpression("Title:\\s+([^\\n]*)").match(Outside("pdfinfo", { pdf }));
        return m.hasMatch() ? m.captured(1).trimmed() : QString();
    }
    // A print dialog answer: OK, pages from..to (0: all), into file (empty: the printer).
    static KPrintAnswer Answer(int from = 0, int to = 0, const QString& file = QString())
    {
        KPrintAnswer a;
        a.fromPage = from;
        a.toPage = to;
        a.outputFile = file;
        return a;
    }
};

// A program that writes one file the way the program does, for the kill trials (strace kills it
// at a write or a rename): the file must then be the old one or the new one. The settings and the
// catalogue are those of the environment (KESTRIN_MACHINE_SETTINGS, XDG_CONFIG_HOME). Exit code 0
// when the file was written, 1 with the reason on standard error. The boxes the user was shown
// and the entries of the error pane follow on standard error, "BOX <text>" and "ERROR <text>"
// each (line breaks as blanks).
//   write_probe whole <file> <text>                 the text, as CSafeFile writes every file
//   write_probe together <file> <text> <file> <text> two files of one folder put in place together
//   write_probe settings <section> <key> <value>    a value of the machine settings
//   write_probe xml <file> <root element>           an XML document (the job export's writer)
//   write_probe export <catalogue> <filter> <file> <row>...
//                                                   rows through the export target of the file's
//                                                   extension (text and schema.ini, dBASE, workbook)
//   write_probe export-held <catalogue> <filter> <file> <row>...
//                                                   the same, but once the rows are written it says
//                                                   WRITTEN and closes the target only when standard
//                                                   input closes (an export that ends later)
//   write_probe verify <database> <role>            the structure check of a database opened at
//                                                   start (its backup, its upgrade)
//   write_probe desktop                             what a start writes of the desktop's files (the
//                                                   program's file types, mimeapps.list)
//   write_probe update <catalogue> <file> <kind> <item>
//                                                   a catalogue update file (.kuf)
//   write_probe compact <database>                  the database compacted, its two backups rotated
//   write_probe pdf <file> <text>                   one page printed into a PDF file
//   write_probe read <file>                         the text import reads the file: its columns and
//                                                   rows on standard output, a line each
//   write_probe hold <file>                         a writer that is still at work: it begins the
//                                                   file, says HELD <temporary file> and waits for
//                                                   standard input to close
//   write_probe clean <folder>                      what a start does to the folder (RemoveStale);
//                                                   REMOVED <count>
#include "host/Globals.h"
#include "host/Preview.h"
#include "catalog/Catalog.h"
#include "catalog/DbStructure.h"
#include "exchange/ExportFilter.h"
#include "exchange/TextTable.h"
#include "exchange/UpdateFile.h"
#include "platform/DrawSurface.h"
#include "platform/Language.h"
#include "platform/SafeFile.h"
#include "app/KestrinApp.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/XmlDocument.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

int Failed(const QString& why)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(why));
    return 1;
}

bool OpenCatalog(const QString& path)
{
    return GetCatalog().Open(path);
}

int Export(const QStringList& a, bool held)
{
    if (a.size() < 4 || !OpenCatalog(a[0]))
        return Failed("usage: export <catalogue> <filter> <file> <row>...");
    std::unique_ptr<CExportFilter> target = OpenExportFilter(QFileInfo(a[2]).suffix(), a[1].toInt());
    if (!target)
        return Failed("no export target");
    QString error;
    bool ok = target->Open(QFileInfo(a[2]).completeBaseName(), a[2], 1);
    for (int i = 3; ok && i < a.size(); ++i)
        ok = target->WriteRow(a[i]);
    if (held) {
        std::printf("WRITTEN\n");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    }
    ok = target->Close() && ok;
    if (!ok) {
        target->GetError(error);
        return Failed(error);
    }
    return 0;
}

class CProbePage : public CPageSource {
public:
    explicit CProbePage(const QString& text) : m_sText(text) {}
    int Prepare(QString&) override { return 1; }
    QString Name() const override { return QStringLiteral("probe"); }
    void PrintPage(CDrawSurface& surface, int, const KRect& area) override
    {
        surface.Line(QPoint(area.left, area.top), QPoint(area.right, area.bottom));
        KFont font;
        font.height = 50;
        surface.Text(100, -100, m_sText, font);
    }

private:
    QString m_sText;
};

int Print(const QStringList& a)
{
    if (a.size() != 2)
        return Failed("usage: pdf <file> <text>");
    CProbePage page(a[1]);
    KPrintDialogRequest request;
    request.outputFile = a[0];
    return PrintPages(page, request, 1, QStringLiteral("probe")) ? 0 : Failed("not printed");
}

int Read(const QStringList& a)
{
    QStringList columns;
    QVector<QVector<QVariant>> rows;
    QString error;
    if (a.size() != 1 || !CTextTable::Read(a[0], QString(), columns, rows, error))
        return Failed(error);
    std::printf("%s\n", qUtf8Printable(columns.join('|')));
    for (const QVector<QVariant>& row : rows) {
        QStringList cells;
        for (const QVariant& v : row)
            cells << v.toString();
        std::printf("%s\n", qUtf8Printable(cells.join('|')));
    }
    return 0;
}

int Hold(const QStringList& a)
{
    if (a.size() != 1)
        return Failed("usage: hold <file>");
    CSafeFile file(a[0]);
    QString error;
    if (!file.Open(error) || !file.Write("begun", error) || !file.File().flush())
        return Failed(error);
    std::printf("HELD %s\n", qUtf8Printable(file.TempPath()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int Run(const QString& command, const QStringList& a)
{
    QString error;
    if (command == "whole" && a.size() == 2)
        return CSafeFile::WriteWhole(a[0], a[1].toUtf8(), error) ? 0 : Failed(error);
    if (command == "together" && a.size() == 4) {
        CSafeFile first(a[0]), second(a[2]);
        const bool ok = first.Open(error) && first.Write(a[1].toUtf8(), error) && second.Open(error)
                        && second.Write(a[3].toUtf8(), error) && CSafeFile::CommitTogether({&first, &second}, error);
        return ok ? 0 : Failed(error);
    }
    if (command == "settings" && a.size() == 3)
        return WriteMachineString(a[0], a[1], a[2]) ? 0 : Failed("not written");
    if (command == "xml" && a.size() == 2) {
        CXmlDocument doc;
        if (!doc.LoadXML(QString("<%1 Probe=\"1\"/>").arg(a[1])) || !doc.Save(a[0]))
            return Failed(a[0] + ": " + doc.LastError());   // as the job export names it
        return 0;
    }
    if (command == "export" || command == "export-held")
        return Export(a, command == "export-held");
    if (command == "desktop" && a.isEmpty()) {
        CKestrinApp program(QStringList{});
        program.SetupShellFunctions();
        return GetHeadlessUI()->CountOf(CUiCall::Error) == 0 ? 0 : 1;
    }
    if (command == "verify" && a.size() == 2)
        return VerifyDatabase(a[0], QString(), a[1]) ? 0 : Failed("not verified");
    if (command == "update" && a.size() == 4) {
        if (!OpenCatalog(a[0]))
            return Failed("no catalogue");
        return CUpdateFileWriter(GetCatalog()).Write(a[1], a[2].toInt(), a[3].toInt()) ? 0 : Failed("not written");
    }
    if (command == "pdf")
        return Print(a);
    if (command == "read")
        return Read(a);
    if (command == "hold")
        return Hold(a);
    if (command == "compact" && a.size() == 1) {
        QString path = a[0];
        return CKestrinApp::CompactDBase(path) ? 0 : Failed("not compacted");
    }
    if (command == "clean" && a.size() == 1) {
        std::printf("REMOVED %d\n", CSafeFile::RemoveStale(a[0]));
        return 0;
    }
    return Failed("unknown command " + command);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    g_sWorkingDir = QCoreApplication::applicationDirPath();
    StartSettings();
    LoadLanguage(g_sWorkingDir + QStringLiteral("/Kestrin_ENU.lng"));
    GetHeadlessUI()->SetSilent(true);
    GetHeadlessUI()->SetRecordLimit(50);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Failed("usage: write_probe <command> ...");
    const int rc = Run(args[0], args.mid(1));
    GetCatalog().Close();
    for (CUiCall call : GetHeadlessUI()->Calls())
        if (call.kind == CUiCall::Box || call.kind == CUiCall::Error)
            std::fprintf(stderr, "%s %s\n", call.kind == CUiCall::Box ? "BOX" : "ERROR",
                         qUtf8Printable(call.text.replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return rc;
}

// Text files that hold a zero byte: UTF-32 text without a mark, a file whose first line is 8-bit
// text and whose other lines are UTF-16, one stray zero. Every reader of text (job data files,
// update files, the text, text-table and XML sources of the sheet import) refuses them with the
// file and the line, and nothing of them is stored; the zeros are never dropped and the rest
// stored garbled ("€" as "¬ ").
#include "ExchangeTestEnv.h"
#include "exchange/ImportSources.h"
#include "exchange/JobDataImport.h"
#include "exchange/TextImportFilter.h"
#include "exchange/UpdateFile.h"
#include "platform/Codec1252.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <functional>

namespace {

QByteArray Encoded(QStringEncoder::Encoding encoding, const QString& text)
{
    QStringEncoder encode(encoding);
    return encode.encode(text);
}

// A text with a zero byte made of a reader's lines, and the line that holds the first one.
struct CZeroText {
    const char* what;
    std::function<QByteArray(const QStringList&)> bytes;
    std::function<int(const QStringList&)> line;
};

const CZeroText kTexts[] = {
    {"UTF-32 without a mark", [](const QStringList& l) { return Encoded(QStringEncoder::Utf32LE, l.join('\n') + '\n'); },
     [](const QStringList&) { return 1; }},
    {"UTF-32 big-endian without a mark", [](const QStringList& l) { return Encoded(QStringEncoder::Utf32BE, l.join('\n') + '\n'); },
     [](const QStringList&) { return 1; }},
    {"an 8-bit first line, the others UTF-16",
     [](const QStringList& l) { return CCodec1252::Encode(l[0]) + '\n' + Encoded(QStringEncoder::Utf16LE, l.mid(1).join('\n') + '\n'); },
     [](const QStringList&) { return 2; }},
    {"one zero byte in the line before the last",
     [](const QStringList& l) {
         QStringList lines = l;
         lines[lines.size() - 2] += QChar(0);
         return CCodec1252::Encode(lines.join('\n') + '\n');
     },
     [](const QStringList& l) { return int(l.size()) - 1; }},
};

class ZeroBytes : public CJobImportTest {
protected:
    // The bytes as a container (job data and update files).
    void WriteContainer(const QString& name, const QByteArray& bytes)
    {
        CCompressedFile out(Path(name), COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        out.WriteString(bytes);
        out.Close();
    }
    void WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QString Refusal(const QString& name, int line) const { return FormatStr(61010, Path(name), line); }
    // The source of the extension opened on the file: its error, "" when it opened.
    QString SourceError(const QString& ext, const QString& name, const QVector<QStringList>& rules)
    {
        const int id = Value("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
        Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, ?, ?, 1, '')",
             {id, QString("F%1").arg(id), QString("F%1").arg(id)});
        for (const QStringList& r : rules)
            Exec("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, ?, ?, ?)", {id, r[0], r[1], r[2]});
        auto source = OpenImportFilter(ext, id);
        if (!source)
            return "no source";
        if (source->Open(QFileInfo(name).baseName(), Path(name)))
            return QString();
        QString error;
        source->GetError(error);
        return error;
    }
};

// A job data file and an update file: refused with the file and the line, the jobs database and
// the catalogue (read by the sqlite3 shell) as they were, also where the zero comes after rows
// were written.
TEST_F(ZeroBytes, JobDataAndUpdateFilesAreRefusedWithTheLine)
{
    QStringList order;
    {
        QFile f(QStringLiteral(KESTRIN_FIXTURES "/exchange/order_fixed.txt"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
        order = QString::fromUtf8(f.readAll()).split('\n');
        order.removeLast();
        order[5] = QString::fromUtf8("Blatt 1 €");
    }
    const QStringList update = QStringList{"KUF V1.10 test", GetCatalog().GetCatalogAttr("Catalog Name"),
                                           GetCatalog().GetCatalogAttr("Catalog Version"), "[Teile]", "100", ":Bez_DEU",
                                           QString::fromUtf8("Kanal €"), ":End"};
    const QString jobs = Dump(Path("Jobs.mdb"));
    const QString catalogue = Dump(Path("RiduVez.kdb"));
    for (const CZeroText& t : kTexts) {
        SCOPED_TRACE(t.what);
        WriteContainer("order.kdf", t.bytes(order));
        Boxes();
        GetHeadlessExchangeDialogs()->QueueAlias("Neu 1");   // were the job asked for
        EXPECT_EQ(CJobDataImport().Import(Path("order.kdf")), QString());
        GetHeadlessExchangeDialogs()->Reset();
        QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
        EXPECT_TRUE(boxes[0].endsWith(Refusal("order.kdf", t.line(order)))) << boxes[0].toStdString();
        EXPECT_EQ(Dump(Path("Jobs.mdb")), jobs);

        WriteContainer("part.kuf", t.bytes(update));
        UI()->QueueAnswer(IDYES);   // replace the part, were it asked
        EXPECT_FALSE(CUpdateFileReader(GetCatalog()).Import(Path("part.kuf")));
        boxes = Boxes();
        UI()->Reset();
        ASSERT_FALSE(boxes.isEmpty());   // after the question whether to replace the part, were it asked
        EXPECT_EQ(boxes.last(), _str(10101) + "\n\n" + Refusal("part.kuf", t.line(update)));
        EXPECT_EQ(Dump(Path("RiduVez.kdb")), catalogue);
    }
    // The same lines as Windows-1252 text import.
    WriteLines(Path("order.kdf"), order);
    GetHeadlessExchangeDialogs()->QueueAlias("Neu 1");
    EXPECT_EQ(CJobDataImport().Import(Path("order.kdf")), "Neu 1");
    EXPECT_EQ(Shell(Path("Jobs.mdb"), "SELECT Sheet_Title FROM Sheets"), QString::fromUtf8("Blatt 1 €"));
}

// A job data file and an update file whose second line is half a gigabyte of zero bytes (one
// compressed block of zeros over and over: 56 MB of file): refused with that line as soon as its
// first zeros are read, where the whole line was gathered first; the process's peak memory does
// not grow by the line.
TEST_F(ZeroBytes, ALineOfZerosIsRefusedWhereItsFirstZeroIsMet)
{
    const auto word = [](int v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8)); };
    uint8_t zeros[COXCompressedFile::BlockSize] = {};
    uint8_t packed[COXCompressedFile::BlockSize + 16];
    COXCompressor compressor;
    const int n = compressor.Compress(zeros, COXCompressedFile::BlockSize, packed, COXCompressedFile::BlockSize);
    ASSERT_GT(n, 0);
    const QByteArray block = word(0x8000 | n) + QByteArray(reinterpret_cast<const char*>(packed), n);
    const int blocks = 512 * 1024;
    for (const char* name : {"zeros.kdf", "zeros.kuf"}) {
        const QByteArray first = QByteArray(name).endsWith("kdf") ? "KDF V2.00\n" : "KUF V1.10 test\n";
        {
            QFile f(Path(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(word(first.size()) + first);   // a plain block
            for (int i = 0; i < blocks; ++i)
                ASSERT_EQ(f.write(block), block.size());
        }
        ASSERT_GT(QFileInfo(Path(name)).size(), qint64(blocks) * n);
    }
    QFile clear("/proc/self/clear_refs");   // the peak from now on
    ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
    clear.close();
    const qint64 before = CTestEnv::ResidentBytes();

    Boxes();
    EXPECT_EQ(CJobDataImport().Import(Path("zeros.kdf")), QString());
    QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_TRUE(boxes[0].endsWith(Refusal("zeros.kdf", 2))) << boxes[0].toStdString();

    EXPECT_FALSE(CUpdateFileReader(GetCatalog()).Import(Path("zeros.kuf")));
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_EQ(boxes[0], _str(10101) + "\n\n" + Refusal("zeros.kuf", 2));

    QFile status("/proc/self/status");
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch peak = QRegularExpression("VmHWM:\\s+(\\d+) kB").match(QString::fromLatin1(status.readAll()));
    ASSERT_TRUE(peak.hasMatch());
    EXPECT_LT(peak.captured(1).toLongLong() * 1024 - before, 64LL * 1024 * 1024);
}

// The sources of the sheet import that read text (the text source, the text table, the XML
// source) refuse such a file at its opening, before a row is read, with the file and the line.
TEST_F(ZeroBytes, TextSourcesOfTheSheetImportRefuseTheFile)
{
    const QStringList rows = {"POS,KZ,MENGE", "1,100,3", QString::fromUtf8("2,100,4 €")};
    const QStringList xml = {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "<Liste>", "<position KZ=\"100\" MENGE=\"3\"/>",
                             QString::fromUtf8("<position KZ=\"100\" MENGE=\"4\" BEZ=\"€\"/>"), "</Liste>"};
    for (const CZeroText& t : kTexts) {
        SCOPED_TRACE(t.what);
        WriteFile("liste.lst", t.bytes(rows));
        EXPECT_EQ(SourceError("lst", "liste.lst", {{"parameter", "Columns", "3"}}), Refusal("liste.lst", t.line(rows)));
        WriteFile("liste.csv", t.bytes(rows));
        EXPECT_EQ(SourceError("csv", "liste.csv", {{"*", "KZ", "KZ"}}), Refusal("liste.csv", t.line(rows)));
        WriteFile("liste.xml", t.bytes(xml));
        EXPECT_EQ(SourceError("xml", "liste.xml", {{"parameter", "XML Items", "//position"}}),
                  FormatStr(60950, Path("liste.xml"), Refusal("liste.xml", t.line(xml))));
    }
    // The same lines as Windows-1252 text open.
    WriteFile("liste.lst", CCodec1252::Encode(rows.join('\n') + '\n'));
    EXPECT_EQ(SourceError("lst", "liste.lst", {{"parameter", "Columns", "3"}}), QString());
    WriteFile("liste.csv", CCodec1252::Encode(rows.join('\n') + '\n'));
    EXPECT_EQ(SourceError("csv", "liste.csv", {{"*", "KZ", "KZ"}}), QString());
    WriteFile("liste.xml", CCodec1252::Encode(xml.join('\n') + '\n'));
    EXPECT_EQ(SourceError("xml", "liste.xml", {{"parameter", "XML Items", "//position"}}), QString());
}

} // namespace

// A workbook as a user's file: the bytes written to a file and opened (an .xlsx package or an
// .xls file, told by the first bytes), every worksheet read. Each input ends in a result or a
// clear error, never in a crash, a hang or a used range that fills the memory.
#include "FuzzTarget.h"
#include "host/Globals.h"
#include "exchange/WorkbookReader.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// .xls files go to the program kxlsread, which lies beside the fuzz program.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (*argc > 0)
        g_sWorkingDir = QFileInfo(QString::fromLocal8Bit((*argv)[0])).absolutePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/book");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(FuzzBytes(data, size));
    f.close();
    CWorkbookReader book;
    QString error;
    if (!book.Open(path, error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!book.SheetNames().isEmpty());
    for (int i = 0; i < book.SheetNames().size() && i < 16; ++i) {
        CWorkbookReader::CRows rows;
        error.clear();
        if (!book.ReadSheet(i, rows, error)) {
            FUZZ_CHECK(!error.isEmpty());
            continue;
        }
        qint64 cells = 0;
        for (const auto& r : rows)
            cells += r.size();
        FUZZ_CHECK(cells <= CWorkbookReader::kMaxCells);
    }
    return 0;
}

// An existing workbook read for a rewrite (the Excel export adds its rows to it): the bytes as
// an .xlsx file, read whole, and written again when it holds nothing a rewrite would lose. Each
// input ends in a result or a clear error, never in a crash or a hang.
#include "FuzzTarget.h"
#include "exchange/WorkbookWriter.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/book.xlsx");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(FuzzBytes(data, size));
    f.close();
    CWorkbookData workbook;
    QString error;
    bool lossy = false;
    if (!CWorkbookWriter::ReadForRewrite(path, workbook, error, &lossy)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!workbook.sheets.isEmpty());
    qint64 cells = 0;
    for (const CWorksheetData& s : std::as_const(workbook.sheets))
        for (const auto& row : s.rows)
            cells += row.size();
    // Written again only when small: a sparse sheet may name a far cell.
    if (cells < 100000 && CWorkbookWriter::Write(dir.path() + QStringLiteral("/again.xlsx"), workbook, error)) {
        CWorkbookData again;
        FUZZ_CHECK(CWorkbookWriter::ReadForRewrite(dir.path() + QStringLiteral("/again.xlsx"), again, error));
        FUZZ_CHECK(again.sheets.size() == workbook.sheets.size());
    }
    return 0;
}

// kxlsread <file.xls>: the worksheets of an Excel 5.0-2003 workbook as JSON on standard output,
// {"sheets": [{"name": …, "cells": [[row, column, kind, value], …]}]} with kind "n" (number),
// "s" (text), "d" (date "yyyy-MM-dd"), "t" (date and time "yyyy-MM-dd HH:mm:ss") or "h" (time).
// The program reads .xls files through libfreexl in a process of its own, so that a file that
// trips the library ends this process only; the exit code is 0, or 1 with the reason on
// standard error.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <freexl.h>

#include <cstdio>

namespace {

// Bound on rows times columns summed over the sheets, empty cells included. One sheet of 65536 by
// 256 counts 16,777,216 and passes; a second of that size brings the sum to 33,554,432 and ends
// the run.
constexpr long long kMaxCells = 20'000'000;

// Returns the exit code, so main can return the call itself. The message is a QString with its own
// copy of the text, so closing the workbook first cannot take away a sheet name used in it.
int Fail(const QString& why, const void* handle = nullptr)
{
    if (handle)
        freexl_close(handle);
    std::fprintf(stderr, "%s\n", why.toUtf8().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return Fail(QStringLiteral("usage: kxlsread <file.xls>"));
    const void* handle = nullptr;
    const int rc = freexl_open(argv[1], &handle);
    if (rc != FREEXL_OK)
        return Fail(rc == FREEXL_FILE_NOT_FOUND ? QStringLiteral("the file cannot be opened")
                                                 : QStringLiteral("it is not an Excel 97-2003 or 5.0 workbook (code %1)").arg(rc),
                    handle);
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        return Fail(QStringLiteral("the list of worksheets cannot be read"), handle);
    QJsonArray sheets;
    long long total = 0;
    // The library takes the sheet index as an unsigned short; this bound keeps the casts below
    // from wrapping.
    for (unsigned int i = 0; i < count && i < 65535; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, (unsigned short)i, &name) != FREEXL_OK)
            return Fail(QStringLiteral("the name of worksheet %1 cannot be read").arg(i + 1), handle);
        unsigned int rows = 0;
        unsigned short cols = 0;
        // Selecting comes first: the dimensions, and the cell values read further down, are those
        // of the active worksheet.
        if (freexl_select_active_worksheet(handle, (unsigned short)i) != FREEXL_OK
            || freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK)
            return Fail(QStringLiteral("the worksheet %1 cannot be read").arg(QString::fromUtf8(name ? name : "")), handle);
        // The cast on rows makes the product 64-bit, and the check comes before the first cell of
        // the sheet is read.
        total += (long long)rows * cols;
        if (total > kMaxCells)
            return Fail(QStringLiteral("the worksheets' used ranges are too large"), handle);
        QJsonArray cells;
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK)
                    return Fail(QStringLiteral("the cell in row %1, column %2 cannot be read").arg(r + 1).arg(c + 1), handle);
                QString kind;
                QJsonValue value;
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    kind = QStringLiteral("n");
                    value = double(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    kind = QStringLiteral("n");
                    value = cell.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    kind = QStringLiteral("s");
                    break;
                case FREEXL_CELL_DATE:
                    kind = QStringLiteral("d");
                    break;
                case FREEXL_CELL_DATETIME:
                    kind = QStringLiteral("t");
                    break;
                case FREEXL_CELL_TIME:
                    kind = QStringLiteral("h");
                    break;
                default:
                    // Goes on with the next column. Empty cells and unlisted types leave no entry,
                    // so a cell's place is known only from the zero-based row and column stored
                    // with it.
                    continue;
                }
                // Text, dates and times all arrive in text_value; the two number kinds have set
                // their value above.
                if (kind != QLatin1String("n"))
                    value = QString::fromUtf8(cell.value.text_value ? cell.value.text_value : "");
                cells.append(QJsonArray {int(r), int(c), kind, value});
            }
        sheets.append(QJsonObject {{QStringLiteral("name"), QString::fromUtf8(name ? name : "")}, {QStringLiteral("cells"), cells}});
    }
    // Names and texts were copied into the JSON values, so the workbook can be closed before the
    // output. Nothing is written until the sheets are all read, so a failed read leaves standard
    // output empty.
    freexl_close(handle);
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    out.write(QJsonDocument(QJsonObject {{QStringLiteral("sheets"), sheets}}).toJson(QJsonDocument::Compact));
    return 0;
}

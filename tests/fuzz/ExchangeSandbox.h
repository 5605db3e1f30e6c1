// What the exchange targets share: the demo sandbox, the content of a database file to compare
// before and after a failed import, and the input written as the file to import.
#pragma once
#include "FuzzSandbox.h"
#include "exchange/CompressedFile.h"

#include <sqlite3.h>

namespace exchangefuzz {

using fuzzsandbox::CSandbox;
using fuzzsandbox::CYesUI;
using fuzzsandbox::MakeSandbox;
using fuzzsandbox::ReadAll;
using fuzzsandbox::WriteAll;

// Every row of every table, as text: what a failed import must leave unchanged.
inline QByteArray Content(const QString& path)
{
    sqlite3* db = nullptr;
    QByteArray out;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    QList<QByteArray> tables;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            tables << QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const QByteArray& t : tables) {
        out += "[" + t + "]\n";
        const QByteArray sql = "SELECT * FROM \"" + t + "\" ORDER BY rowid";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            continue;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* v = sqlite3_column_text(st, i);
                out += v ? QByteArray(reinterpret_cast<const char*>(v)) : QByteArray("<null>");
                out += '|';
            }
            out += '\n';
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// The input as the file to import: wrapped in a container by our writer (first byte even) or
// taken as the container itself (odd).
inline void WriteInput(CSandbox* box, const uint8_t* data, size_t size, const QString& file)
{
    const QByteArray body = FuzzBytes(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        WriteAll(box->Path("input.txt"), body);
        FUZZ_CHECK(PackContainer(box->Path("input.txt"), file, QByteArray(), 0, nullptr));
    } else {
        WriteAll(file, body);
    }
}

} // namespace exchangefuzz

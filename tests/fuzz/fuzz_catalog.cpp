// A catalogue from outside is input: the demo catalogue, changed by the input, is opened through
// CCatalog::Open and every part is checked, measured, grouped and priced. Whatever the damage,
// nothing may escape a public call of the catalogue, and the program goes on.
//
// The input is a list of changes made to the demo file, each starting with a kind byte:
//   'C' table column row kind value: one cell (UPDATE through SQLite); table, column and row are
//        bytes taken modulo the counts; kind 0 NULL, 1 an 8-byte integer, 2 an 8-byte double,
//        3 a text (a length byte, then the bytes)
//   'B' offset value: one byte of the file (offset 4 bytes, little-endian, modulo the size)
//   'F' offset length value: a run of bytes (offset 4 bytes, length 2 bytes)
// Cells change first, then bytes. Anything else ends the list.
#include "FuzzSandbox.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogBuild.h"
#include "catalog/DbStructure.h"
#include "script/ScriptError.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <sqlite3.h>

namespace {

using namespace fuzzsandbox;

class CRows : public CStoredRowProvider {
public:
    bool GetRow(qint64 rowID, CStoredRow& row) override
    {
        row = CStoredRow();
        row.columns.insert(QStringLiteral("teileid"), rowID);
        row.columns.insert(QStringLiteral("sumtype"), 1);
        row.columns.insert(QStringLiteral("amount"), 2);
        row.columns.insert(QStringLiteral("thickness"), 0.8);
        for (int i = 1; i <= 6; ++i)
            row.columns.insert(QStringLiteral("m%1").arg(i), QString::number(200 * i));
        row.materialID = 1;
        row.druckStufeID = 1;
        row.leitblechID = 2;
        return true;
    }
};

CSandbox* g_box = nullptr;
CYesUI g_ui;
CRows g_rows;

class CInput {
public:
    CInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_pos < m_size; }
    uint8_t Peek() const { return m_pos < m_size ? m_data[m_pos] : 0; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint64_t Bytes(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t(Byte()) << (8 * i);
        return v;
    }
    QByteArray Text()
    {
        const int n = Byte();
        QByteArray t;
        for (int i = 0; i < n && More(); ++i)
            t.append(char(Byte()));
        return t;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The cell changes, through SQLite itself.
void ChangeCells(const QString& path, CInput& in)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    QList<QByteArray> tables;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            tables << QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    while (in.More() && in.Peek() == 'C') {
        in.Byte();
        const int t = in.Byte(), c = in.Byte(), r = in.Byte(), kind = in.Byte();
        if (tables.isEmpty())
            continue;
        const QByteArray table = tables[t % tables.size()];
        QList<QByteArray> columns;
        const QByteArray info = "SELECT name FROM pragma_table_info('" + table + "')";
        if (sqlite3_prepare_v2(db, info.constData(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                columns << QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        QByteArray text;
        uint64_t bits = 0;
        if (kind % 4 == 3)
            text = in.Text();
        else if (kind % 4 != 0)
            bits = in.Bytes(8);
        if (columns.isEmpty())
            continue;
        const QByteArray sql = "UPDATE \"" + table + "\" SET \"" + columns[c % columns.size()]
                               + "\" = ? WHERE rowid = (SELECT rowid FROM \"" + table + "\" ORDER BY rowid LIMIT 1 OFFSET ?)";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
            switch (kind % 4) {
            case 0: sqlite3_bind_null(st, 1); break;
            case 1: sqlite3_bind_int64(st, 1, sqlite3_int64(bits)); break;
            case 2: {
                double d;
                std::memcpy(&d, &bits, sizeof d);
                sqlite3_bind_double(st, 1, d);
                break;
            }
            default: sqlite3_bind_text(st, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT); break;
            }
            sqlite3_bind_int(st, 2, r);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

void ChangeBytes(QByteArray& file, CInput& in)
{
    while (in.More() && !file.isEmpty()) {
        const uint8_t kind = in.Byte();
        if (kind == 'B') {
            const uint64_t offset = in.Bytes(4);
            file[qsizetype(offset % uint64_t(file.size()))] = char(in.Byte());
        } else if (kind == 'F') {
            const uint64_t offset = in.Bytes(4) % uint64_t(file.size());
            const uint64_t length = in.Bytes(2);
            const char value = char(in.Byte());
            for (uint64_t i = offset; i < offset + length && i < uint64_t(file.size()); ++i)
                file[qsizetype(i)] = value;
        } else {
            return;
        }
    }
}

// Everything a sheet row asks of the catalogue, for every part.
void UseCatalogue()
{
    CCatalog& c = GetCatalog();
    c.SetStoredRowProvider(&g_rows);
    c.SetRules(1, 1, 0);
    QString text;
    c.GetChoices(QStringLiteral("materialarten"), text);
    c.GetChoices(QStringLiteral("verbindungen:1"), text);
    c.GetConstant(QStringLiteral("Default Units"));
    c.GetEnumerations(CP_FIELDS);
    c.FormatCurrency(12.5);
    for (long id = 1; id <= 13; ++id) {
        c.SetPartValues(id, c.MakeDefList(id));
        QString first, frames, unit, group, priceText;
        c.VerifyValues(id, first, true, false);
        double thickness = 0, value = 0, price = 0, verbind = 1;
        c.VerifyFrame(id, 0, verbind);
        c.CalcUserRules(id, thickness, frames);
        for (int aufmass = 1; aufmass <= 3; ++aufmass) {
            c.CalcFormula(id, aufmass, value, unit, 2);
            int classType = 0, billType = 0;
            long largest = 0;
            c.CalcGroup(id, aufmass, group, classType, billType, largest);
            c.CalcPrice(aufmass, id, price, priceText);
        }
        try {
            c.CalcCategory(id, text);   // its script errors reach the caller, as a command sees them
        } catch (const CScriptError&) {
        }
        c.GetAliasID(id, true);
        c.GetConnection(id, 0);
    }
    double n = 0, d = 0, a = 0, p = 0;
    c.GetHoleInfo(2, 900, n, d, a);
    c.GetHolePos(2, 900, 1, p);
    c.SetStoredRowProvider(nullptr);
}

void OpenOnce()
{
    // The catalogue's structure is checked every time; the other files are as built.
    WriteAll(g_box->Path("update.inf"), "[Database Version]\nJobs = 1.109\nProd = 1.109\nInvoices = 1.109\n");
    WriteAll(g_box->Path("Jobs.mdb"), g_box->jobs);
    WriteAll(g_box->Path("Prod.mdb"), g_box->prod);
    WriteAll(g_box->Path("Invoices.mdb"), g_box->invoices);
    GetHeadlessUI()->Reset();
    if (GetCatalog().Open(g_box->Path("RiduVez.kdb")))
        UseCatalogue();
    GetCatalog().Close();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_box = MakeSandbox(argc, argv, g_ui);   // QtSql finds its driver through its application
    g_bInvoiceDB = true;
    // Once before the first input, so that what Qt and SQLite set up for good is not an input's.
    WriteAll(g_box->Path("RiduVez.kdb"), g_box->catalogue);
    OpenOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = g_box->Path("RiduVez.kdb");
    WriteAll(path, g_box->catalogue);
    CInput in(data, size);
    ChangeCells(path, in);
    QByteArray file = ReadAll(path);
    ChangeBytes(file, in);
    WriteAll(path, file);
    QFile::remove(path + "-journal");
    OpenOnce();
    return 0;
}

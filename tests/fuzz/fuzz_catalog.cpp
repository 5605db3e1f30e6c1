// A catalogue from outside is input: the demo catalogue, changed by the input, is used: a part
// (or every part) checked, measured, grouped and priced. Whatever the damage, nothing may escape a public
// call of the catalogue, and the program goes on.
//
// The input is a list of changes made to the demo file, each starting with a kind byte:
//   'C' table column row kind value: one cell (UPDATE through SQLite); table, column and row are
//        bytes taken modulo the counts; kind 0 NULL, 1 an 8-byte integer, 2 an 8-byte double,
//        3 a text (a length byte, then the bytes)
//   'B' offset value: one byte of the file (offset 4 bytes, little-endian, modulo the size)
//   'F' offset length value: a run of bytes (offset 4 bytes, length 2 bytes)
// Cells change first, then bytes. Anything else ends the list; that byte, if there is one,
// chooses the one part used (1 to 13); without it every part is used.
//
// Two roads, by what the input changes:
// - cells only: the demo catalogue stays open (CCatalog::Open once), the cells are changed under
//   it as another workstation's update changes a shared catalogue, the parts are used, and the
//   catalogue's content is set back from the demo kept in memory (SQLite's backup) through its
//   own connection;
// - bytes too: the changed file is opened with CCatalog::Open, as one copied in from outside,
//   used and closed; the next input of the first road opens the demo again.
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
#include <QVector>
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

// One cell change of the input.
struct CCellChange {
    int table, column, row, kind;
    uint64_t bits = 0;
    QByteArray text;
};

QVector<CCellChange> ReadCellChanges(CInput& in)
{
    QVector<CCellChange> changes;
    while (in.More() && in.Peek() == 'C') {
        in.Byte();
        CCellChange c;
        c.table = in.Byte();
        c.column = in.Byte();
        c.row = in.Byte();
        c.kind = in.Byte() % 4;
        if (c.kind == 3)
            c.text = in.Text();
        else if (c.kind != 0)
            c.bits = in.Bytes(8);
        changes << c;
    }
    return changes;
}

QList<QByteArray> Names(sqlite3* db, const QByteArray& sql)
{
    QList<QByteArray> names;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            names << QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return names;
}

// The cell changes, through SQLite itself, in the database of the connection attached as
// schema.
void ChangeCells(sqlite3* db, const QByteArray& schema, const QVector<CCellChange>& changes)
{
    const QByteArray quoted = "\"" + QByteArray(schema).replace('"', "\"\"") + "\"";
    const QList<QByteArray> tables = Names(db, "SELECT name FROM " + quoted + ".sqlite_master WHERE type = 'table' ORDER BY name");
    if (tables.isEmpty())
        return;
    for (const CCellChange& c : changes) {
        const QByteArray table = tables[c.table % tables.size()];
        const QList<QByteArray> columns = Names(db, "SELECT name FROM pragma_table_info('" + table + "', '" + schema + "')");
        if (columns.isEmpty())
            continue;
        const QByteArray sql = "UPDATE " + quoted + ".\"" + table + "\" SET \"" + columns[c.column % columns.size()]
                               + "\" = ? WHERE rowid = (SELECT rowid FROM " + quoted + ".\"" + table
                               + "\" ORDER BY rowid LIMIT 1 OFFSET ?)";
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
            switch (c.kind) {
            case 0: sqlite3_bind_null(st, 1); break;
            case 1: sqlite3_bind_int64(st, 1, sqlite3_int64(c.bits)); break;
            case 2: {
                double d;
                std::memcpy(&d, &c.bits, sizeof d);
                sqlite3_bind_double(st, 1, d);
                break;
            }
            default: sqlite3_bind_text(st, 1, c.text.constData(), int(c.text.size()), SQLITE_TRANSIENT); break;
            }
            sqlite3_bind_int(st, 2, c.row);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
    }
}

void ChangeBytes(QByteArray& file, CInput& in)
{
    while (!file.isEmpty() && (in.Peek() == 'B' || in.Peek() == 'F')) {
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
        }
    }
}

// Everything a sheet row asks of the catalogue, for part "only" or, with 0, every part.
void UseCatalogue(long only)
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
    for (long id = only ? only : 1; id <= (only ? only : 13); ++id) {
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

// The catalogue's structure is checked at every opening; the other files are as built.
bool OpenCatalogue()
{
    WriteAll(g_box->Path("update.inf"), "[Database Version]\nJobs = 1.109\nProd = 1.109\nInvoices = 1.109\n");
    WriteAll(g_box->Path("Jobs.mdb"), g_box->jobs);
    WriteAll(g_box->Path("Prod.mdb"), g_box->prod);
    WriteAll(g_box->Path("Invoices.mdb"), g_box->invoices);
    GetHeadlessUI()->Reset();
    return GetCatalog().Open(g_box->Path("RiduVez.kdb"));
}

void OpenOnce(long only)
{
    if (OpenCatalogue())
        UseCatalogue(only);
    GetCatalog().Close();
}

// The demo as opened, in memory: what the open catalogue is set back to.
sqlite3* g_demo = nullptr;
// The schema the open catalogue's connection attached the file as.
QByteArray g_schema;

sqlite3* CatalogueHandle()
{
    return static_cast<sqlite3*>(GetCatalog().GetDatabase()->NativeHandle());
}

// The demo written afresh and opened, to stay open for the inputs that change cells only.
void OpenDemo()
{
    const QString path = g_box->Path("RiduVez.kdb");
    WriteAll(path, g_box->catalogue);
    FUZZ_CHECK(OpenCatalogue());
    g_schema = CatalogueSchema(path);
    FUZZ_CHECK(!g_schema.isEmpty());
    if (!g_demo)
        g_demo = DatabaseInMemory(ReadAll(path));
    FUZZ_CHECK(g_demo != nullptr);
}

// Whether the input goes on with changes of bytes after its cells.
bool ChangesBytes(CInput in)
{
    return in.More() && (in.Peek() == 'B' || in.Peek() == 'F');
}

// The part the byte after the changes chooses; 0 (every part) without one.
long ChosenPart(CInput& in)
{
    return in.More() ? long(in.Byte() % 13) + 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_box = MakeSandbox(argc, argv, g_ui);   // QtSql finds its driver through its application
    g_bInvoiceDB = true;
    // Once before the first input, so that what Qt and SQLite set up for good is not an input's.
    WriteAll(g_box->Path("RiduVez.kdb"), g_box->catalogue);
    OpenOnce(0);
    OpenDemo();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CInput in(data, size);
    const QVector<CCellChange> cells = ReadCellChanges(in);
    if (!ChangesBytes(in)) {
        if (!GetCatalog().IsOpen())
            OpenDemo();
        GetHeadlessUI()->Reset();
        const sqlite3_int64 changes = sqlite3_total_changes64(CatalogueHandle());
        ChangeCells(CatalogueHandle(), g_schema, cells);
        UseCatalogue(ChosenPart(in));
        if (sqlite3_total_changes64(CatalogueHandle()) != changes && !SetBackCatalogue(g_schema, g_demo))
            GetCatalog().Close();   // opened afresh by the next input that needs it
        return 0;
    }
    GetCatalog().Close();
    const QString path = g_box->Path("RiduVez.kdb");
    WriteAll(path, g_box->catalogue);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        ChangeCells(db, "main", cells);
    sqlite3_close(db);
    QByteArray file = ReadAll(path);
    ChangeBytes(file, in);
    WriteAll(path, file);
    QFile::remove(path + "-journal");
    OpenOnce(ChosenPart(in));   // the demo is opened again by the next input that changes cells only
    return 0;
}

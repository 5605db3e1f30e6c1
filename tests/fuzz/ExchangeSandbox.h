// What the exchange targets share: a sandbox with the demo catalogue and an empty jobs
// database, questions answered Yes, and the content of a database file to compare before and
// after a failed import.
#pragma once
#include "FuzzTarget.h"
#include "app/Globals.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogBuild.h"
#include "catalog/DbStructure.h"
#include "exchange/CompressedFile.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace exchangefuzz {

// Says yes to every question, so that an import goes as far as its file lets it.
class CYesUI : public CHeadlessUI {
public:
    int MessageBox(const QString&, const QString&, UINT type) override
    {
        switch (type & MB_TYPEMASK) {
        case MB_YESNO: case MB_YESNOCANCEL: return IDYES;
        case MB_RETRYCANCEL: return IDCANCEL;
        case MB_ABORTRETRYIGNORE: return IDIGNORE;
        default: return IDOK;
        }
    }
};

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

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

struct CSandbox {
    QTemporaryDir dir{(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                      + QStringLiteral("/kestrin-fuzz-XXXXXX")};
    QByteArray catalogue, jobs;
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

// Builds the sandbox and opens the catalogue in it.
inline CSandbox* MakeSandbox(int* argc, char*** argv, CYesUI& ui)
{
    static QCoreApplication app(*argc, *argv);
    auto* box = new CSandbox;
    const QString src = QStringLiteral(KESTRIN_SOURCE_DIR "/data/");
    QString error;
    if (!KdbBuildCatalog(src + "catalog", src + "schema/catalog.sql", box->Path("RiduVez.kdb"), error)
        || !KdbCreateDatabase(box->Path("Jobs.mdb"), src + "schema/jobs.sql", false, false, error)
        || !KdbCreateDatabase(box->Path("Prod.mdb"), src + "schema/prod.sql", false, false, error)
        || !KdbCreateDatabase(box->Path("Invoices.mdb"), src + "schema/invoices.sql", false, false, error)) {
        std::fprintf(stderr, "cannot build the demo: %s\n", qPrintable(error));
        std::abort();
    }
    for (auto [base, schema] : {std::pair{"RiduVez", "catalog"}, std::pair{"Jobs", "jobs"}, std::pair{"Prod", "prod"},
                                std::pair{"Invoices", "invoices"}})
        KdbWriteImage(src + "schema/" + schema + ".sql", box->Path(base) + ".img", error);
    box->catalogue = ReadAll(box->Path("RiduVez.kdb"));
    box->jobs = ReadAll(box->Path("Jobs.mdb"));
    qputenv("KESTRIN_MACHINE_SETTINGS", box->Path("Kestrin.machine.ini").toUtf8());
    qputenv("XDG_CONFIG_HOME", box->dir.path().toUtf8());
    g_sWorkingDir = box->dir.path();
    StartSettings();
    WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"), box->dir.path());
    WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Language"), QStringLiteral("DEU"));
    GetHeadlessUI()->SetSilent(true);
    ui.SetSilent(true);
    SetUI(&ui);
    SetKeyStateOverride(0);
    SetUpdatePrompt([](SUpdatePrompt&) { return IDOK; });
    CatalogHookFn() = [](const QString&, intptr_t, void*) { return 0; };
    return box;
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

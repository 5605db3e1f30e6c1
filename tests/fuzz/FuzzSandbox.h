// What the fuzz targets over the demo share: a sandbox folder with the demo catalogue, jobs,
// production and invoice databases built from data/, questions answered Yes, and the settings
// pointing there.
#pragma once
#include "FuzzTarget.h"
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogBuild.h"
#include "catalog/DbStructure.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>

namespace fuzzsandbox {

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

struct CSandbox {
    QTemporaryDir dir{FuzzFolderTemplate()};
    QByteArray catalogue, jobs, prod, invoices;
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

// Builds the demo's databases in a fresh sandbox, keeps their first content, and points the
// settings, the user interface and the catalogue's hooks at it.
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
    box->prod = ReadAll(box->Path("Prod.mdb"));
    box->invoices = ReadAll(box->Path("Invoices.mdb"));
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

// The schema under which the catalogue's own connection attached the file at path.
inline QByteArray CatalogueSchema(const QString& path)
{
    auto* db = static_cast<sqlite3*>(GetCatalog().GetDatabase()->NativeHandle());
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QByteArray schema;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA database_list", -1, &st, nullptr) == SQLITE_OK)
        while (schema.isEmpty() && sqlite3_step(st) == SQLITE_ROW)
            if (QFileInfo(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)))).canonicalFilePath() == canonical)
                schema = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    sqlite3_finalize(st);
    return schema;
}

// A database file's bytes as a database in memory, read-only; null if they are none.
inline sqlite3* DatabaseInMemory(const QByteArray& bytes)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(sqlite3_uint64(bytes.size())));
    if (image)
        std::memcpy(image, bytes.constData(), size_t(bytes.size()));
    if (!image || sqlite3_deserialize(db, "main", image, bytes.size(), bytes.size(),
                                      SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// The content of the file the open catalogue's connection attached as schema set back to that
// of a database in memory, through that connection (SQLite's backup), so that its pages in the
// connection's cache stay right; false if the backup could not run.
inline bool SetBackCatalogue(const QByteArray& schema, sqlite3* from)
{
    auto* db = static_cast<sqlite3*>(GetCatalog().GetDatabase()->NativeHandle());
    sqlite3_backup* backup = sqlite3_backup_init(db, schema.constData(), from, "main");
    if (!backup)
        return false;
    const int step = sqlite3_backup_step(backup, -1);
    return sqlite3_backup_finish(backup) == SQLITE_OK && step == SQLITE_DONE;
}

} // namespace fuzzsandbox

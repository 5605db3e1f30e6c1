// The sheet filters of a catalogue: any text through the filter grammar. A text it takes must
// give a condition with one bound value per placeholder that the jobs database accepts.
#include "FuzzTarget.h"
#include "jobs/JobsDatabase.h"
#include "jobs/SheetFilter.h"
#include "platform/db/DbConnection.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Kept for the whole run and never destroyed: they outlive every input, and Qt's own state is
// gone by the time static objects would be destroyed.
QTemporaryDir* g_dir = nullptr;
CDbConnection* g_db = nullptr;
QStringList g_columns;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz_sheetfilter";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    g_dir = new QTemporaryDir;
    const QString path = g_dir->filePath(QStringLiteral("Jobs.mdb"));
    CDbConnection::CreateFromSql(path, GetSchemaText(QStringLiteral("jobs.sql")));
    g_db = new CDbConnection;
    g_db->Open(path);
    for (const CDbFieldInfo& f : g_db->GetColumns(QStringLiteral("Sheet_Data")))
        g_columns << f.name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2048)
        return 0;
    const CSheetFilterSql sql = TranslateSheetFilter(FuzzText(data, size), g_columns);
    if (!sql.IsValid())
        return 0;
    FUZZ_CHECK(sql.where.count(QLatin1Char('?')) == sql.values.size());
    FUZZ_CHECK(!sql.where.contains(QLatin1Char(';')));
    bool accepted = true;
    try {
        g_db->Select(QStringLiteral("SELECT count(*) FROM Sheet_Data WHERE SheetID = ? AND (%1)").arg(sql.where),
                     QVariantList{0} + sql.values);
    } catch (const CDbException&) {
        accepted = false;
    }
    FUZZ_CHECK(accepted);
    return 0;
}

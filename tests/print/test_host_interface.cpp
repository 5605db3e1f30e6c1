// The host interface the modules link against: every module of the program folder loads with
// all its symbols resolved at once, libkestrin.so exports the names each module takes from it,
// and the program starts without any module.
#include "PrintHostEnv.h"
#include "host/HostCommandIds.h"

#include <QDir>
#include <dlfcn.h>

namespace {

// The names each module takes from the host. CJobDoc::GetCurrentSheet is inline and reaches the
// modules through the header, so it is not in libkestrin's table.
const struct {
    // One row per module. The names are written as ExportedNames returns them: qualified by class
    // and without arguments, so one entry stands for all overloads. Functions and global variables
    // are listed alike. The module name only labels failures; the rows are not read from the
    // module files, so a new import has to be added by hand.
    const char* module;
    QStringList names;
} kImports[] = {
    { "Invoicer",
      { "Ask", "_str", "InitProgress", "ShowProgress", "EndProgress", "PlayMySound", "GetCatalog",
        "GetCatalogDatabaseName", "GetInvoiceDatabaseName", "GetMachineInt", "GetMachineString", "MakeLangField",
        "ResolveID", "SelectPrinter", "GetUniqueID", "UnGetUniqueID", "CCatalog::CalcPrice", "CCatalog::FormatCurrency",
        "CCatalog::GetConstant", "CKestrinApp::DoReportPreview", "CKestrinApp::PrintReport",
        "CKestrinApp::InstallPrintMenus", "CKestrinApp::GetCurrentDocument", "CKestrinApp::IsDocumentOpen",
        "CKestrinApp::OpenJobs", "CKestrinApp::OpenSheets", "CKestrinApp::UpdateAllDocuments", "CJobsSet::FindJob",
        "CSheetsSet::FindSheet", "CSheetsSet::SetStatus", "CSheetsSet::ClearStatus", "CJobDoc::GotoSheet",
        "CUGSheet::FindErrorRow", "CUGSheet::RecalcSheet", "g_bInvoiceDB",
        "g_bMaximizeOnOpen", "g_clrBackground", "g_clrBackground_Dark", "g_clrBackground_Shaded",
        "g_clrTextHighlighted", "g_clrTextOnDark", "g_sCatalogLang", "g_sWorkingDir" } },
    { "Rapportor",
      { "ExpandMacroText", "GetCatalog", "GetCatalogDatabaseName", "GetInvoiceDatabaseName", "GetJobsDatabaseName",
        "GetMachineString", "MakeLangField", "PageArea", "SetPrinterMode", "CCatalog::DrawView2D", "CCatalog::GetConnection",
        "CCatalog::GetGroupLengths", "g_bWindowsNT", "g_sWorkingDir" } },
    { "Labelpress",
      { "ExpandMacroText", "GetCatalog", "GetCatalogDatabaseName", "GetMachineString", "SetPrinterMode",
        "CCatalog::DrawView2D", "CCatalog::GetConnection", "CCatalog::GetPartFields", "g_bWindowsNT" } },
    { "Glimpser", { "_str", "ResolveID", "ShowHelpTopic", "g_bWindowsNT" } },
    { "Tessellor",
      { "InitProgress", "ShowProgress", "EndProgress", "GetJobsDatabaseName", "GetProdDatabaseName", "GetMachineString",
        "ResolveID", "CKestrinApp::DoEvents", "g_bWindowsNT", "g_sTempDir", "g_sWorkingDir" } },
    { "Farlink",
      { "Ask", "InitProgress", "ShowProgress", "EndProgress", "ShowStatus", "ClearStatus", "GetJobsDatabaseName",
        "CKestrinApp::OpenSheets", "CSheetDataSet::CSheetDataSet", "CSheetDataSet::AddNew", "CSheetDataSet::FindRow",
        "g_bOnlyAllowOpen", "g_nCompanyID", "g_sWorkingDir" } },
    { "Conifold", { "CShape::AddLine", "CShape::MakeNotch", "CShape::SetSeam" } },
    { "Branchfold", { "CShape::AddLine", "CShape::MakeNotch", "CShape::SetNotchMode", "CShape::SetSeam" } },
    { "Zephor", { "g_sWorkingDir" } },
    { "Platemend", { "GetFactory", "GetMachineString", "CDuctFactory::RegisterFile" } },
};

class HostInterface : public CPrintHostTest {
protected:
    // The names libkestrin.so defines, demangled, without their argument lists.
    static QSet<QString> ExportedNames()
    {
        // -D reads the dynamic symbol table, which is what the loader searches, and --defined-only
        // leaves out what the library itself imports from others.
        const QString nm = Outside("nm", { "-D", "--defined-only", "-C", QDir(BinDir()).filePath("libkestrin.so") });
        QSet<QString> names;
        for (const QString& line : nm.split('\n', Qt::SkipEmptyParts)) {
            // A line is address, type and name. Taking everything from the third field on keeps
            // demangled names whole when they contain blanks.
            const QString symbol = line.section(' ', 2);
            // Cutting at the first parenthesis turns "CShape::AddLine(...)" into
            // "CShape::AddLine". Variables have no parenthesis and stay as they are.
            const int paren = symbol.indexOf('(');
            names.insert(paren < 0 ? symbol : symbol.left(paren));
        }
        return names;
    }
};

// Goes by what lies in the program folder, so a newly built module is covered without a change
// here.
TEST_F(HostInterface, EveryModuleLoadsWithAllSymbolsResolved)
{
    const QStringList modules = QDir(BinDir()).entryList({ "*.so" }, QDir::Files);
    QStringList loaded;
    for (const QString& file : modules) {
        // The host library is not a module, though it matches the pattern.
        if (file == "libkestrin.so")
            continue;
        const QByteArray path = QFile::encodeName(QDir(BinDir()).filePath(file));
        // RTLD_NOW makes dlopen fail on an unresolved function, which lazy binding would reveal
        // only at its first call. RTLD_LOCAL keeps one module's symbols from filling the gaps of
        // another.
        void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        // An expectation, not an assertion, so that one broken module does not hide the state of
        // the rest. dlerror gives the loader's reason, which names the missing symbol.
        EXPECT_TRUE(handle) << file.toStdString() << ": " << dlerror();
        if (handle) {
            loaded << file;
            dlclose(handle);
        }
    }
    // The loop above would also pass on an empty folder, so these modules must be among those
    // loaded.
    for (const char* expected : { "Hostprobe.so", "Printprobe.so", "Conifold.so", "Branchfold.so", "Platemend.so",
                                  "Rapportor.so", "Labelpress.so" })
        EXPECT_TRUE(loaded.contains(expected)) << expected;
}

TEST_F(HostInterface, TheHostExportsWhatTheModulesImport)
{
    const QSet<QString> exported = ExportedNames();
    // If nm fails or prints nothing, the test stops here and does not report every name of the
    // table as missing.
    ASSERT_GT(exported.size(), 1000);
    for (const auto& row : kImports) {
        SCOPED_TRACE(row.module);
        for (const QString& name : row.names)
            EXPECT_TRUE(exported.contains(name)) << name.toStdString();
    }
}

TEST_F(HostInterface, TheProgramStartsWithoutAnyModule)
{
    const QString folder = ProbeFolder(false);
    // Makes sure of the precondition: the host library is the only shared object in the folder.
    ASSERT_EQ(QDir(folder).entryList({ "*.so" }, QDir::Files), QStringList{ "libkestrin.so" });
    ASSERT_TRUE(StartIn(folder));
    // The command stays enabled without its module; the absence shows only when it is run.
    ASSERT_TRUE(Frame()->IsCommandEnabled(ID_PRINT_MAIN_FIRST + 1));
    // Clears the recorded calls, so that the box and print checks below see this command alone.
    UI()->Reset();
    Command(ID_PRINT_MAIN_FIRST + 1);
    // Exactly one message box, which names the module file that could not be used.
    EXPECT_EQ(Boxes(), QStringList{ FormatStr(1365, "Rapportor.so") });
    EXPECT_EQ(UI()->CountOf(CUiCall::Print), 0);
    // The failed command must not leave a print database open behind it.
    EXPECT_EQ(g_pPrintDatabase, nullptr);
}

} // namespace

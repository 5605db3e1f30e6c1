// The invoice module as the host loads it: its exports without the invoice database, its
// version, and where its help pages are looked for.
#include "common/TestEnv.h"
#include "InvoiceStatus.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "platform/Language.h"
#include "host/SiteModule.h"
#include "platform/Settings.h"
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <gtest/gtest.h>

// Loads the module at run time and calls its exports by name as the host does, then checks how the
// help folder is derived from the settings. Both tests change host globals and put them back at
// the end.
class InvoiceModule : public CTestEnv {};

TEST_F(InvoiceModule, ExportsSayTheDatabaseIsMissing)
{
    QLibrary lib(QDir(QCoreApplication::applicationDirPath()).filePath("Invoicer.so"));
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    auto version = reinterpret_cast<int (*)()>(lib.resolve("GetDllVersion"));
    auto errText = reinterpret_cast<KGetErrStringProc>(lib.resolve("GetErrString"));
    ASSERT_TRUE(version && errText);
    EXPECT_EQ(version(), 200);
    const bool had = g_bInvoiceDB;
    // The host and the loaded library share this flag, so clearing it here makes the exports
    // refuse.
    g_bInvoiceDB = false;
    for (const char* name : {"CreateInvoice", "Journal", "PrintInvoice"}) {
        auto proc = reinterpret_cast<KHookProc>(lib.resolve(name));
        ASSERT_TRUE(proc) << name;
        EXPECT_EQ(proc(0, nullptr), 0) << name;
        // Cleared for each export, so a message left by the previous one cannot pass.
        char buffer[512] = "";
        KTextBuffer text{sizeof buffer, buffer};
        errText(&text);
        EXPECT_EQ(QString::fromUtf8(buffer), FormatStr(60668, GetInvoiceDatabaseName())) << name;
        // Rules out a match between two empty texts.
        EXPECT_FALSE(QString::fromUtf8(buffer).isEmpty());
    }
    g_bInvoiceDB = had;
}

TEST_F(InvoiceModule, HelpFolderFallsBackToTheSetting)
{
    const QString saved = g_sWorkingDir;
    g_sWorkingDir = Dir();
    EXPECT_TRUE(InvoicerHelpFolder().endsWith("/invoicer-deu"));
    ASSERT_TRUE(WriteMachineString("Config", "Invoicer Help File", "billing.chm"));
    // The setting names a file, but its extension is dropped: billing.chm gives the folder
    // billing.
    EXPECT_TRUE(InvoicerHelpFolder().endsWith("/billing"));
    g_sWorkingDir = saved;
}

// A sandbox with the demo catalogue, empty jobs and production databases and the reference
// descriptions, all built from the sources into the test's own folder.
#pragma once
#include "common/TestEnv.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogBuild.h"
#include "host/Globals.h"
#include "platform/Settings.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Each test starts with freshly built databases and images in its own folder and a global
// catalogue that stays closed until OpenDemo. Catalogue events collect in hooks and error texts
// are read back from the recorded UI calls, so a test can check both. The catalogue, its hook
// function and the key state outlive a test, which is why TearDown resets them.
class CCatalogTest : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        UI()->SetSilent(true);
        const QString src = QStringLiteral(KESTRIN_SOURCE_DIR) + QStringLiteral("/data/");
        QString error;
        ASSERT_TRUE(KdbBuildCatalog(src + "catalog", src + "schema/catalog.sql", Path("RiduVez.kdb"), error)) << error.toStdString();
        ASSERT_TRUE(KdbCreateDatabase(Path("Jobs.mdb"), src + "schema/jobs.sql", false, false, error)) << error.toStdString();
        ASSERT_TRUE(KdbCreateDatabase(Path("Prod.mdb"), src + "schema/prod.sql", false, false, error)) << error.toStdString();
        // The image takes the database's name, not the schema's: catalog.sql becomes RiduVez.img.
        // Invoices gets an image but no database.
        for (auto [base, schema] : {std::pair{"RiduVez", "catalog"}, std::pair{"Jobs", "jobs"}, std::pair{"Prod", "prod"},
                                    std::pair{"Invoices", "invoices"}})
            ASSERT_TRUE(KdbWriteImage(src + "schema/" + schema + ".sql", Path(QString(base) + ".img"), error));
        g_sWorkingDir = Dir();
        WriteMachineString("Config", "Catalog Database Path", Dir());
        WriteMachineString("Config", "Catalog Language", "DEU");
        SetKeyStateOverride(0);
        hooks.clear();
        CatalogHookFn() = [this](const QString& e, intptr_t, void*) { hooks << e; return 0; };
    }
    void TearDown() override
    {
        GetCatalog().Close();
        // The hook set in SetUp captures this fixture, so it must be replaced before the fixture
        // is destroyed.
        CatalogHookFn() = [](const QString& e, intptr_t n, void* p) { return 0; };
        SetKeyStateOverride(-1);
        CTestEnv::TearDown();
    }
    // Opens whatever file now has this name, so a derived fixture can swap the catalogue first.
    bool OpenDemo() { return GetCatalog().Open(Path("RiduVez.kdb")); }
    // The texts shown in the error pane, in order.
    QStringList Errors() const
    {
        QStringList out;
        for (const CUiCall& call : UI()->CallsOf(CUiCall::Error))
            out << call.text;
        return out;
    }
    QStringList hooks;
};

// The demo catalogue open in the sandbox: built once per test program from data/catalog (with
// its drawing files beside it), empty jobs and production databases, the catalogue folder the
// sandbox. The views' services are installed for the test and removed after it.
#pragma once
#include "ViewsTestSupport.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogBuild.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "views/ViewServices.h"

#include <QDir>
#include <QTemporaryDir>

class CDemoViewsTest : public CViewsTest {
protected:
    static QString SourceDir() { return QStringLiteral(KESTRIN_SOURCE_DIR "/data/"); }

    static QString BuiltCatalogue()
    {
        static QTemporaryDir dir;
        static QString path;
        if (path.isEmpty()) {
            QString error;
            const QString target = dir.filePath(QStringLiteral("RiduVez.kdb"));
            if (KdbBuildCatalog(SourceDir() + "catalog", SourceDir() + "schema/catalog.sql", target, error))
                path = target;
            EXPECT_FALSE(path.isEmpty()) << error.toStdString();
        }
        return path;
    }

    void SetUp() override
    {
        CViewsTest::SetUp();
        UI()->SetSilent(true);
        const QString built = BuiltCatalogue();
    ASSERT_TRUE(QFile::copy(built, Path("RiduVez.kdb"))) << built.toStdString() << " " << QFile::exists(Path("RiduVez.kdb"));
        QString error;
        ASSERT_TRUE(KdbCreateDatabase(Path("Jobs.mdb"), SourceDir() + "schema/jobs.sql", false, false, error)) << error.toStdString();
        ASSERT_TRUE(KdbCreateDatabase(Path("Prod.mdb"), SourceDir() + "schema/prod.sql", false, false, error)) << error.toStdString();
        // The drawings and pictures the parts' scripts read lie beside the catalogue.
        const QDir files(SourceDir() + "catalog/files");
        for (const QString& f : files.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(files.filePath(f), Path(f)));
        WriteMachineString("Config", "Catalog Database Path", Dir());
        WriteMachineString("Config", "Catalog Language", "DEU");
        SetKeyStateOverride(0);
        ASSERT_TRUE(GetCatalog().Open(Path("RiduVez.kdb")));
        InstallViewServices();
    }

    void TearDown() override
    {
        RemoveViewServices();
        GetCatalog().Close();
        SetKeyStateOverride(-1);
        CViewsTest::TearDown();
    }
};

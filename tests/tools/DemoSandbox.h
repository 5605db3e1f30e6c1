// The demo catalogue for the picture tools: the pristine demo files (build/demo-files, not the
// program's working files) copied into a temporary folder, settings of their own there, the English texts, the catalogue open and the
// views' services installed. False (with a message on standard error) when it does not open.
#pragma once
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "views/ViewServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

inline bool OpenDemoSandbox(const QTemporaryDir& work)
{
    const QDir bin(QCoreApplication::applicationDirPath());
    const QDir demo(QStringLiteral(KESTRIN_DEMO_DIR));
    for (const QString& f : demo.entryList({"RiduVez.kdb", "Jobs.mdb", "Prod.mdb", "*.img", "*.dxf", "*.bmp", "*.jpg"}, QDir::Files))
        QFile::copy(demo.filePath(f), work.filePath(f));
    qputenv("KESTRIN_MACHINE_SETTINGS", work.filePath("machine.ini").toUtf8());
    qputenv("XDG_CONFIG_HOME", work.path().toUtf8());
    g_sWorkingDir = bin.absolutePath();
    g_sLang = QStringLiteral("ENU");
    LoadLanguage(bin.filePath(QStringLiteral("Kestrin_ENU.lng")));
    StartSettings();
    GetHeadlessUI()->SetSilent(true);
    WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"), work.path());
    WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Language"), QStringLiteral("DEU"));
    SetKeyStateOverride(0);
    if (!GetCatalog().Open(work.filePath(QStringLiteral("RiduVez.kdb")))) {
        std::fprintf(stderr, "the demo catalogue does not open\n");
        return false;
    }
    InstallViewServices();
    return true;
}

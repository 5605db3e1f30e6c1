// The program's main window in a benchmark's process (offscreen), on the demo copy the machine
// settings name (DemoCopy.h): the program's style installed as its main does, the catalogue
// opened at the start, the tips not shown. The folders are named absolutely, since the program's
// folder is build/bin and a folder written relative to the copy would then name a folder there.
#pragma once
#include "app/KestrinApp.h"
#include "app/ProgramStyle.h"
#include "app/Splash.h"
#include "host/Globals.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QDir>
#include <memory>

struct CRunningProgram {
    std::unique_ptr<CKestrinApp> app;

    CRunningProgram()
    {
        const QString config = QStringLiteral("Config");
        const QString folder = GetMachineString(config, QStringLiteral("Catalog Database Path"), QString());
        QDir(folder).mkpath(QStringLiteral("data"));
        g_sWorkingDir = QCoreApplication::applicationDirPath();
        WriteMachineString(config, QStringLiteral("Catalog Database Path"), folder);
        WriteMachineString(config, QStringLiteral("Data Path"), folder + QStringLiteral("/data"));
        WriteMachineInt(config, QStringLiteral("Open Catalog"), 1);
        WriteProfileInt(QStringLiteral("Tip"), QStringLiteral("StartUp"), 1);
        // The desktop's file types go into the sandbox too.
        qputenv("XDG_DATA_HOME", (folder + QStringLiteral("/data")).toUtf8());
        qunsetenv("KESTRIN_HEADLESS");
        QApplication::setStyle(new CProgramStyle);
        app = std::make_unique<CKestrinApp>();
        app->SetProgramFolder(QCoreApplication::applicationDirPath());
        if (!app->InitInstance())
            app.reset();
        if (CSplashScreen::Current())
            CSplashScreen::HideSplashScreen(false);
        QCoreApplication::processEvents();
    }
    ~CRunningProgram()
    {
        if (app)
            app->ExitInstance();
    }
    CRunningProgram(const CRunningProgram&) = delete;
    CRunningProgram& operator=(const CRunningProgram&) = delete;
};

// Kestrin: starts the settings, finds the working folder and loads the language. The main
// window comes later; for now the program exits once this start-up succeeded.
#include "app/Globals.h"
#include "app/StartUp.h"
#include "geometry/DuctFactory.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <memory>

namespace {

bool WantHeadless()
{
    if (qEnvironmentVariable("KESTRIN_HEADLESS") == QLatin1String("1"))
        return true;
    // Without any display a GUI application object cannot even be created.
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv)
{
    const bool headless = WantHeadless();
    std::unique_ptr<QCoreApplication> app(headless ? new QCoreApplication(argc, argv)
                                                   : new QApplication(argc, argv));
    // The per-user profile is "Orvik/Kestrin"; the machine settings are their own file.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrin"));
    StartSettings();

    std::unique_ptr<CUserInterface> gui;
    if (!headless && !g_bCommandLineMode) {
        gui.reset(CreateGuiUI());
        SetUI(gui.get());
    }

    // The working folder: the program's folder, also the current folder.
    g_sWorkingDir = QCoreApplication::applicationDirPath();
    QDir::setCurrent(g_sWorkingDir);
    g_sTempDir = QDir(g_sWorkingDir).filePath(QStringLiteral("Temp"));
    QDir().mkpath(g_sTempDir);

    // The language of the user interface.
    QStringList problems;
    const bool loaded = StartLanguage(&problems);
    for (const QString& p : problems)
        std::fprintf(stderr, "%s\n", qUtf8Printable(p));
    if (!loaded) {
        const QString text = QStringLiteral("Resource DLLs not found in path:\n%1").arg(QDir::toNativeSeparators(g_sWorkingDir));
        GetUI()->MessageBox(text, QStringLiteral("Kestrin"), MB_OK | MB_ICONSTOP);
        SetUI(nullptr);
        return 1;
    }

    // The production run's plate stock and the jobs services.
    InstallProductionServices();

    SetUI(nullptr);
    return 0;
}

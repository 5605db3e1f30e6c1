// Kestrin: the program's main. It chooses the window system, makes the Qt application and the
// application object, runs the start-up, the event loop and the shut-down.
//
// A start with a print switch (/p, /pt) or KESTRIN_HEADLESS=1 runs on the offscreen platform
// when no other is set. Any other start needs a display; without one it stops with one line.
#include "app/KestrinApp.h"
#include "app/ProgramStyle.h"
#include "host/Dialog.h"
#include "host/HostHelpers.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QByteArray>
#include <QStringList>
#include <cstdio>

namespace {

bool IsPrintSwitch(const char* arg)
{
    const QByteArray a = QByteArray(arg).toLower();
    return a == "/p" || a == "/pt" || a == "-p" || a == "-pt";
}

} // namespace

int main(int argc, char** argv)
{
    MarkProgramStart();
    // Without TZ the C library looks at /etc/localtime again for every local time it converts
    // (a file status per date a database row carries); naming that file keeps the zone loaded.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    bool print = false;
    for (int i = 1; i < argc; ++i)
        print = print || IsPrintSwitch(argv[i]);
    const bool headless = qgetenv("KESTRIN_HEADLESS") == "1";
    const bool platformSet = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (print || headless) {
        if (!platformSet)
            qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (!platformSet && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "Kestrin needs a display: set DISPLAY or WAYLAND_DISPLAY, or start it under xvfb-run.\n");
        return 1;
    }

    QApplication qapp(argc, argv);
    QApplication::setStyle(new CProgramStyle);
    QApplication::setOrganizationName(QStringLiteral("Orvik"));
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    // The arguments Qt left (it takes its own out of argv), decoded as file names are; a name in
    // bytes that are no UTF-8 names no file once decoded and is refused by name at the start.
    QStringList args, undecodable;
    for (int i = 1; i < argc; ++i) {
        bool valid = true;
        const QString arg = DecodeFileName(QByteArray(argv[i]), &valid);
        (valid ? args : undecodable) << arg;
    }

    // What the program writes of the user's settings value by value (its options at the start,
    // the windows' settings at the close) goes to the files at most once a second; the exit
    // writes what is held.
    HoldSettingsWrites(true);
    // Headless, no one can answer a dialog: it takes what it shows at first (its OK), or is
    // cancelled when that is not valid, and standard error says which; it never waits.
    if (headless)
        CDialog::SetModalHandler([](CDialog& dlg) {
            dlg.Press(IDOK);
            const QString caption = dlg.windowTitle();
            Ask(FormatStr(dlg.EndedWithOK() ? 60993 : 60994, caption), caption,
                MB_OK | (dlg.EndedWithOK() ? MB_ICONINFORMATION : MB_ICONWARNING));
        });
    CKestrinApp app(args);
    app.SetUndecodableNames(undecodable);
    app.SetUnattended(headless);
    if (app.InitInstance())
        QApplication::exec();
    return app.ExitInstance();
}

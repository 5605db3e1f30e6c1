// Vocabox: the editor of a catalogue's per-language texts. Started with a catalogue's path, it
// opens that catalogue at once. It reads none of Kestrin's settings; of its language files only
// the English one, for the words of the messages of the database and workbook code it shares.
#include "vocabox/VocaboxDlg.h"
#include "platform/UserInterface.h"
#include <QApplication>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "Vocabox needs a display: set DISPLAY or WAYLAND_DISPLAY, or start it under xvfb-run.\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vocabox"));
    std::unique_ptr<CUserInterface> ui(CreateGuiUI());
    SetUI(ui.get());
    CVocaboxDlg::LoadMessages(QApplication::applicationDirPath());
    {
        CVocaboxDlg dlg(CVocaboxDlg::FileArgument(QApplication::arguments()));
        dlg.exec();   // Quit or closing the dialog ends the program
    }
    SetUI(nullptr);
    return 0;
}

// The program with a text left in a cell editor, for the closing trial of the SIGTERM road: on the
// sandbox its machine settings name (KESTRIN_MACHINE_SETTINGS), headless, it starts as Kestrin
// does, makes the job named on its command line (File > New job), types a round duct (part 200)
// into its first row, goes to the row's cell of the column named and types the text there,
// leaving the cell editor open. It writes READY <sheet id> to standard output and runs the event
// loop until it is told to end.
// Usage: closing_worker <job title> <column> <text>
#include "app/KestrinApp.h"
#include "app/MainFrame.h"
#include "app/Splash.h"
#include "jobs/UGSheet.h"
#include "jobs/windows/JobWindow.h"
#include "platform/GridCtrl.h"
#include "platform/UserInterface.h"
#include "host/HostCommandIds.h"

#include <QApplication>
#include <QTest>
#include <cstdio>

namespace {

void Type(const QByteArray& text)
{
    for (const char c : text)
        QTest::keyClick(QApplication::focusWidget(), c);
}

} // namespace

int main(int argc, char** argv)
{
    MarkProgramStart();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvik"));
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    if (argc < 4) {
        std::fprintf(stderr, "usage: closing_worker job column text\n");
        return 2;
    }
    CKestrinApp app(QStringList{});
    if (!app.InitInstance())
        return app.ExitInstance() == 0 ? 3 : app.ExitCode();
    if (CSplashScreen::Current())
        CSplashScreen::HideSplashScreen(false);
    CMainFrame* frame = app.MainFrame();
    frame->activateWindow();
    if (!QTest::qWaitForWindowActive(frame)) {
        std::fprintf(stderr, "the window did not become active\n");
        return 4;
    }
    auto* ui = dynamic_cast<CHeadlessUI*>(GetUI());
    if (!ui)
        return 5;
    ui->QueueInput(QString::fromLocal8Bit(argv[1]));
    frame->ExecuteCommand(ID_FILE_NEW);
    auto* job = qobject_cast<CChildFrame*>(frame->ActiveChildFrame());
    if (!job) {
        std::fprintf(stderr, "no job window\n");
        return 6;
    }
    CGridCtrl* grid = job->GridView()->Grid();
    CUGSheet* sheet = job->GridView()->Sheet();
    grid->setFocus();
    Type("200");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    sheet->GotoCell(std::atoi(argv[2]), sheet->GetCurrentRow());
    grid->setFocus();
    Type(argv[3]);
    if (!grid->Editor()) {
        std::fprintf(stderr, "no cell editor\n");
        return 7;
    }
    std::printf("READY %d\n", sheet->GetCurrentSheetID());
    std::fflush(stdout);
    QApplication::exec();
    return app.ExitInstance();
}

// The module's application and its exports. Every export catches whatever is thrown inside it:
// nothing crosses the module boundary.
#include "modules/viewer/ViewerApp.h"
#include "modules/viewer/MainFrame.h"
#include "modules/viewer/ViewerState.h"
#include "host/Dialog.h"

#include <QApplication>

namespace kview {

namespace {

bool HasWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

CViewerApp::CViewerApp()
{
    ResetMaterialNames();
    InitInstance();
}

CViewerApp::~CViewerApp()
{
    ExitInstance();
}

bool CViewerApp::InitInstance()
{
    if (m_bStarted)
        return true;
    if (!HasWidgets())
        return false;
    g_Settings.Defaults();
    CloseViewerFile();
    g_nViewIndex = -1;
    kprint::g_bViewPrinting = false;
    g_Settings.Load();
    SelectViewerLanguage(QLocale::system());
    m_pFrame = new CMainFrame;
    m_bStarted = true;
    return true;
}

void CViewerApp::ExitInstance()
{
    if (!m_bStarted)
        return;
    // Widgets go only while the application that made them lives.
    if (QCoreApplication::instance())
        delete m_pFrame.data();
    CloseViewerFile();
    // The names are the host's for one view; it gives them again before the next ViewJob, which
    // makes the window again (a window made then must not forget them).
    ResetMaterialNames();
    g_Settings.Save();
    m_bStarted = false;
}

CMainFrame* CViewerApp::Frame()
{
    if (!InitInstance())
        return nullptr;
    if (!m_pFrame)
        m_pFrame = new CMainFrame;
    return m_pFrame;
}

CViewerApp& TheApp()
{
    static CViewerApp app;
    return app;
}

// Loading the module starts the application.
const bool g_bLoaded = (TheApp(), true);

} // namespace kview

extern "C" {

Q_DECL_EXPORT void ViewJob(const char* utf8Path)
{
    try {
        kview::CMainFrame* frame = kview::TheApp().Frame();
        if (!frame || !utf8Path)
            return;
        frame->ViewFile(QString::fromUtf8(utf8Path));
        // Asked from the shop list, which runs modally: the window stands over the list and
        // takes input; it never stays above other applications.
        StandOverModalDialog(frame);
        frame->show();
        frame->raise();
        frame->activateWindow();
    } catch (...) {
        // Nothing may cross the module's C entry point; the viewer reports a file it cannot show itself.
    }
}

Q_DECL_EXPORT void SetMaterial(int id, const char* utf8Name)
{
    try {
        kview::SetMaterialName(id, QString::fromUtf8(utf8Name ? utf8Name : ""));
    } catch (...) {
        // Nothing may cross the module's C entry point; a material name has nothing to report.
    }
}

Q_DECL_EXPORT void Close()
{
    try {
        kview::TheApp().ExitInstance();
    } catch (...) {
        // Nothing may cross the module's C entry point; a window that is closing has nothing to report.
    }
}

Q_DECL_EXPORT int PreTranslateMessage(QObject* receiver, QEvent* event)
{
    try {
        kview::CMainFrame* frame = kview::TheApp().Frame();
        return frame ? frame->PreTranslate(receiver, event) : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"

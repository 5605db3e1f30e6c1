// The module's application: started when the module is loaded (settings read, frame created
// hidden) and again on first use after the host closed it; ended by the host's Close (file
// closed, frame destroyed, settings saved), the module staying loaded.
#pragma once
#include <QPointer>

namespace kview {

class CMainFrame;

class CViewerApp {
public:
    CViewerApp();
    ~CViewerApp();
    CViewerApp(const CViewerApp&) = delete;
    CViewerApp& operator=(const CViewerApp&) = delete;

    // Starts once a widget application exists (a module loaded before it starts on first use).
    bool InitInstance();
    void ExitInstance();
    // The frame; the application starts again when Close ended it and the host calls on.
    CMainFrame* Frame();

private:
    bool m_bStarted = false;
    QPointer<CMainFrame> m_pFrame;
};

CViewerApp& TheApp();

} // namespace kview

// The module's application: started when the module is loaded (settings read, frame created
// hidden), ended when it is unloaded (file closed, settings saved).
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
    // The frame, made again when Close destroyed it and the host calls on.
    CMainFrame* Frame();
    // Destroys the frame (its destruction closes the file).
    void CloseFrame();

private:
    bool m_bStarted = false;
    QPointer<CMainFrame> m_pFrame;
};

CViewerApp& TheApp();

} // namespace kview

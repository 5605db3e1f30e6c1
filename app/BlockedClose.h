// The window manager's close of the main window while a command over many rows works under its
// progress window. Qt drops the close of a window that a modal window blocks, so the program
// would never hear it; this filter reads the window system's own message for the main window
// and hands it to the program's close, which stops the command as Cancel and SIGTERM stop it
// and then closes. On X (the xcb platform) only; elsewhere the close stays refused while a
// command works, as the toolkit decides.
#pragma once
#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class CBlockedCloseFilter : public QAbstractNativeEventFilter {
public:
    // `close` runs for a close of `frame` that comes while a command's progress window blocks it;
    // a close of the frame at any other time goes its own way (the frame's closeEvent). Null
    // where the window system is not X.
    static std::unique_ptr<CBlockedCloseFilter> Install(QWidget* frame, std::function<void()> close);
    ~CBlockedCloseFilter() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    CBlockedCloseFilter(QWidget* frame, std::function<void()> close, quint32 protocols, quint32 deleteWindow);

    QPointer<QWidget> m_pFrame;
    std::function<void()> m_close;
    quint32 m_protocols;      // the atoms WM_PROTOCOLS and WM_DELETE_WINDOW
    quint32 m_deleteWindow;
};

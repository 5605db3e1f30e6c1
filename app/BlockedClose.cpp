// The main window's close from the window manager while a command's progress window blocks it.
#include "app/BlockedClose.h"
#include "host/ProgressDlg.h"

#include <QGuiApplication>

#ifdef KESTRIN_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>
#endif

namespace {

#ifdef KESTRIN_HAVE_XCB
// Watches the native X11 events for the window manager's request to close the frame, and calls the
// given function if a progress window is running. Install gets the two atoms to compare with,
// registers the filter and hands it to the caller, who must keep it for as long as it should work.
// Without XCB support in the build, Install returns null.
quint32 InternAtom(xcb_connection_t* connection, const char* name)
{
    // The 1 asks for an existing atom only; an unknown name gives 0, and Install then gives up.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, quint16(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const quint32 atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}
#endif

} // namespace

std::unique_ptr<CBlockedCloseFilter> CBlockedCloseFilter::Install(QWidget* frame, std::function<void()> close)
{
#ifdef KESTRIN_HAVE_XCB
    // On a platform other than X11 this interface is null, and no filter is installed.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!frame || !connection)
        return nullptr;
    const quint32 protocols = InternAtom(connection, "WM_PROTOCOLS");
    const quint32 deleteWindow = InternAtom(connection, "WM_DELETE_WINDOW");
    if (!protocols || !deleteWindow)
        return nullptr;
    std::unique_ptr<CBlockedCloseFilter> filter(new CBlockedCloseFilter(frame, std::move(close), protocols, deleteWindow));
    qApp->installNativeEventFilter(filter.get());
    return filter;
#else
    Q_UNUSED(frame);
    Q_UNUSED(close);
    return nullptr;
#endif
}

CBlockedCloseFilter::CBlockedCloseFilter(QWidget* frame, std::function<void()> close, quint32 protocols, quint32 deleteWindow)
    : m_pFrame(frame), m_close(std::move(close)), m_protocols(protocols), m_deleteWindow(deleteWindow)
{
}

CBlockedCloseFilter::~CBlockedCloseFilter()
{
    // The application object may already be gone at shutdown.
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

bool CBlockedCloseFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#ifdef KESTRIN_HAVE_XCB
    if (eventType != "xcb_generic_event_t" || !m_pFrame || !m_close)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client: 0xA1 becomes 0x21, the client message.
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != m_protocols || client->data.data32[0] != m_deleteWindow
        || client->window != xcb_window_t(m_pFrame->winId()))
        return false;
    // Only while a command's progress window blocks the frame: otherwise the close reaches the
    // frame's closeEvent as ever (and in a command's first moments that one asks it to stop).
    if (CProgressDlg::Running())
        m_close();
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    // False lets Qt handle the event as usual, even after m_close has run.
    return false;
}

// The application's side of the print preview: a preview of a page source stands in for the
// main window until it closes.
#include "app/KestrinApp.h"
#include "app/MainFrame.h"
#include "host/Dialog.h"
#include "host/HostHelpers.h"
#include "host/Preview.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"

#include <QGuiApplication>
#include <QScreen>

bool CKestrinApp::IsPreviewOpen() const
{
    return m_bPreviewOpen;
}

CPreviewFrame* CKestrinApp::Preview() const
{
    return m_pPreview.get();
}

bool CKestrinApp::OpenPreview(std::unique_ptr<CPageSource> source, const QString& caption)
{
    if (!source)
        return false;
    if (m_bPreviewOpen && m_pPreview) {
        m_pPreview->raise();
        m_pPreview->activateWindow();
        return false;
    }
    // The pages are prepared before any window changes.
    QString message;
    const int pages = source->Prepare(message);
    if (pages <= 0) {
        // Below 0 the source has said why already: one box.
        if (pages == 0)
            Ask(message.isEmpty() ? _str(60111) : message, QStringLiteral("Kestrin 3D Factory"), MB_OK | MB_ICONWARNING);
        source->End();
        return false;
    }
    QString title = caption;
    title.remove(QLatin1Char('&'));
    m_pPreview = std::make_unique<CPreviewFrame>(this, std::move(source), pages, title);
    m_bPreviewOpen = true;
    // From a modal dialog's command (the job manager's print jobs) the preview stands over that
    // dialog, which waits until the preview closes; the main window stays behind both.
    const bool overDialog = StandOverModalDialog(m_pPreview.get());
    if (overDialog)
        m_pPreview->setWindowModality(Qt::WindowModal);
    if (m_pFrame) {
        m_pFrame->SetPreviewMode(true);
        if (!overDialog)
            m_pFrame->hide();
    }
    // Maximised also on a desktop without a window manager, as the main window is.
    if (QScreen* screen = m_pFrame ? m_pFrame->screen() : QGuiApplication::primaryScreen())
        m_pPreview->setGeometry(screen->availableGeometry());
    m_pPreview->showMaximized();
    return true;
}

void CKestrinApp::OnEndPrintPreview()
{
    if (!m_bPreviewOpen)
        return;
    m_bPreviewOpen = false;
    CPreviewFrame* preview = m_pPreview.release();
    if (preview) {
        if (preview->Source())
            preview->Source()->End();
        preview->hide();
        preview->deleteLater();
    }
    if (m_pFrame) {
        m_pFrame->SetPreviewMode(false);
        if (m_bShowWindow)
            m_pFrame->show();
    }
}

// Invoicer: the invoice module. The host reaches it through tool entries and hooks only; it stays
// loaded between calls (docs/modules.md) and keeps nothing from one call to the next but the
// last error.
#include "CreateInvoiceDlg.h"
#include "InvoiceDlg.h"
#include "JournalDlg.h"
#include "InvoiceStatus.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostFrame.h"
#include "host/HostHelpers.h"
#include "host/SiteModule.h"
#include "platform/Language.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#define INVOICER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
QString s_sLastError;   // the module's last error text (the host has its own g_sLastError)

// False (with the error text set) when the program found no invoice database at start.
bool InvoiceDatabaseAvailable()
{
    if (g_bInvoiceDB)
        return true;
    s_sLastError = FormatStr(60668, GetInvoiceDatabaseName());
    return false;
}
}  // namespace

INVOICER_EXPORT int CreateInvoice(intptr_t, void*)
{
    if (!InvoiceDatabaseAvailable())
        return 0;
    s_sLastError.clear();
    int number = -1;
    {
        // A transient window of the main window: it stays above the job window in which the
        // user switches sheets. The main window owns it, so it is held by a guarded pointer: were
        // the main window to go first, it takes the dialog along.
        QPointer<CCreateInvoiceDlg> dlg = new CCreateInvoiceDlg(CHostFrame::Get());
        dlg->Initialize();
        if (CDialog::HasModalHandler()) {
            dlg->DoModal();   // a test answers the dialog
        } else {
            // Modeless: the program's windows stay usable (the user switches sheets) until the
            // dialog is finished. A quit request ends this loop too; the dialog then closes as
            // cancelled and the program's own loop, told to quit as well, goes on quitting.
            QEventLoop loop;
            QObject::connect(dlg, &QDialog::finished, &loop, &QEventLoop::quit);
            QObject::connect(dlg, &QObject::destroyed, &loop, &QEventLoop::quit);
            CCreateInvoiceDlg* shown = dlg;
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, shown, [shown] { shown->Press(IDCANCEL); });
            dlg->show();
            if (!dlg->HasEnded())
                loop.exec();
            if (dlg && !dlg->HasEnded())
                dlg->Press(IDCANCEL);
        }
        if (dlg)
            number = dlg->InvoiceNumber();
        delete dlg;
    }
    if (number >= 1)
        EditInvoice(number);
    return 1;
}

INVOICER_EXPORT int Journal(intptr_t, void*)
{
    if (!InvoiceDatabaseAvailable())
        return 0;
    s_sLastError.clear();
    CJournalDlg dlg;
    dlg.DoModal();
    return 1;
}

INVOICER_EXPORT int PrintInvoice(intptr_t, void*)
{
    if (!InvoiceDatabaseAvailable())
        return 0;
    s_sLastError.clear();
    Ask(QStringLiteral("PrintInvoice not implemented!"), QStringLiteral("PlugIn"), MB_OK | MB_ICONINFORMATION);
    return 0;   // nothing was printed; the empty error text keeps the host from a second message
}

INVOICER_EXPORT int Help(intptr_t, void*)
{
    ShowHelpTopicIn(InvoicerHelpFolder(), QStringLiteral("About_Invoicer"));
    return 1;
}

INVOICER_EXPORT void GetErrString(KTextBuffer* text)
{
    KCopyText(text, s_sLastError.toUtf8().constData());
}

INVOICER_EXPORT int GetDllVersion()
{
    return 200;
}

INVOICER_EXPORT void GetDllInfo(KTextBuffer* text)
{
    KCopyText(text, "");
}

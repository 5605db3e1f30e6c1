// The print menus built from the catalogue's print jobs, their commands, the default print
// jobs of a catalogue, and the print host seams the print modules fill.
#include "app/KestrinApp.h"
#include "host/DatabaseNames.h"
#include "host/HostHelpers.h"
#include "script/ScriptError.h"
#include "app/MainFrame.h"
#include "host/PrinterSettings.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "platform/Language.h"

// Fills menu pop-ups from the catalogue's PrintJobs rows, runs the chosen job, and forwards print
// and preview requests to the functions installed in m_slots. InstallPrintMenus fills a pop-up and
// m_printItems together, and OnPrintJobCommand looks the command id up there, so a command needs
// no database read to know its job. The print and preview methods call their slot when it is set
// and otherwise show the message about the missing module. FixPrintjobs adds default rows to
// PrintJobs; a menu shows them only when InstallPrintMenus runs after it.
int PrinterTypeOfPrintjob(int type)
{
    return type == PRINTJOB_ORDER ? 2 : type == PRINTJOB_LABELS ? 3 : 0;
}

void CKestrinApp::InstallPrintMenus(CMenu* menu, UINT firstID, int type)
{
    if (!menu)
        return;
    // The pop-up is found by its first item, whose id must be firstID. The first job inserted
    // below gets that id again, so a filled pop-up is found at the next call too.
    int at = -1;
    for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
        const CMenu* sub = menu->GetSubMenu(i);
        if (sub && sub->GetMenuItemCount() > 0 && sub->GetMenuItemID(0) == firstID) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return;
    CMenu* popup = menu->GetSubMenu(at);
    popup->RemoveAll();
    // Entries of the previous fill go first, so an id that gets no job this time finds nothing in
    // PrintMenuItem.
    for (UINT id = firstID; id < firstID + 10; ++id)
        m_printItems.remove(id);
    try {
        CCatalog& catalog = GetCatalog();
        if (catalog.IsOpen()) {
            CPrintJobsSet set(catalog.GetDatabase());
            set.m_strFilter = QStringLiteral("Type = ? AND Copies > 0");
            set.m_params = { type };
            set.m_strSort = QStringLiteral("[Order]");
            set.Open();
            int n = 0;
            for (; !set.IsEOF() && n < 10; set.MoveNext()) {
                // A row without a description uses up no id: the ids run on from firstID without
                // gaps, and the limit of ten counts shown items, not rows.
                if (set.m_Descr.isEmpty())
                    continue;
                const UINT id = firstID + UINT(n++);
                popup->InsertItem(-1, id, set.m_Descr);
                // The item keeps the job it shows, whatever PrintJobs holds later.
                m_printItems.insert(id, CPrintMenuItem{ set.m_Name, set.m_Parameters, set.m_Descr });
            }
        }
    } catch (const std::exception& e) {
        // The catalogue stays open without this pop-up; the pane says why.
        ReportError(ExceptionText(e));
    }
    // Also reached with the catalogue closed or after an exception. Once the empty pop-up is
    // removed, a later call on this menu finds no place to fill and returns early.
    if (popup->IsEmpty())
        menu->RemoveItem(at);
}

const CPrintMenuItem* CKestrinApp::PrintMenuItem(UINT id) const
{
    auto it = m_printItems.constFind(id);
    return it == m_printItems.constEnd() ? nullptr : &it.value();
}

void CKestrinApp::OnPrintJobCommand(UINT id, bool preview)
{
    const CPrintMenuItem* item = PrintMenuItem(id);
    if (!item)
        return;
    try {
        // PrintMenuItem returns a pointer into m_printItems, which InstallPrintMenus changes; the
        // copy stays valid whatever happens to the menus while the job runs.
        const CPrintMenuItem job = *item;
        SelectPrinter(0, 0);
        if (preview)
            DoReportPreview(job.name.toInt(), job.description, job.parameters, -1, -1, -1);
        else
            PrintReport(job.name.toInt(), job.description, job.parameters, -1, -1, -1, false);
    } catch (const std::exception& e) {
        ShowCommandFailure(ExceptionText(e));
    }
}

namespace {

void PrintModuleMissing()
{
    // What a missing report module says: the print modules come later.
    Ask(FormatStr(1365, QStringLiteral("Rapportor.so")), QString(), MB_OK);
}

} // namespace

void CKestrinApp::PrintReport(int reportID, const QString& title, const QString& params, long orderNo, long sheetID,
                              long jobID, bool)
{
    if (m_slots.printReport)
        m_slots.printReport(reportID, title, params, orderNo, sheetID, jobID);
    else
        PrintModuleMissing();
}

void CKestrinApp::DoReportPreview(int reportID, const QString& title, const QString& params, long orderNo,
                                  long sheetID, long jobID)
{
    if (m_slots.reportPreview)
        m_slots.reportPreview(reportID, title, params, orderNo, sheetID, jobID);
    else
        PrintModuleMissing();
}

void CKestrinApp::PrintPrintjob(int type, long orderNo, bool noDialog)
{
    if (m_slots.printPrintjob)
        m_slots.printPrintjob(type, orderNo, noDialog);
    else
        PrintModuleMissing();
}

void CKestrinApp::DoPrintjobPreview(int type, long orderNo)
{
    if (m_slots.printjobPreview)
        m_slots.printjobPreview(type, orderNo);
    else
        PrintModuleMissing();
}

void CKestrinApp::FixPrintjobs()
{
    CCatalog& catalog = GetCatalog();
    if (!catalog.IsOpen())
        return;
    const struct { int type; int report; } pairs[] = { { 3, 9100 }, { 4, 9200 }, { 5, 9000 } };
    for (const auto& p : pairs) {
        // The try stands inside the loop, so a failure with one type still lets the next ones be
        // tried.
        try {
            CDbConnection* db = catalog.GetDatabase();
            // Rows with Copies = 0 count as well: a type whose jobs are all kept out of the menu
            // that way gets no new default job.
            if (db->SelectValue(QStringLiteral("SELECT COUNT(*) FROM PrintJobs WHERE Type = ?"), { p.type }).toInt() > 0)
                continue;
            CReportsSet reports(db);
            reports.m_strFilter = QStringLiteral("ReportID = ?");
            reports.m_params = { p.report };
            reports.Open();
            if (reports.IsEOF())
                continue;
            const QString name = reports.m_ReportName;
            CPrintJobsSet jobs(db);
            jobs.Open(CDbRecordset::dbOpenDynaset);
            jobs.AddNew();
            // The name holds the report number as text, 9100 as "9100", which OnPrintJobCommand
            // turns back into a number with toInt.
            jobs.m_Name = QString::number(p.report);
            jobs.m_Descr = name;
            jobs.m_Type = qint16(p.type);
            jobs.m_Copies = 1;
            jobs.m_Order = 10;
            jobs.SetFieldValue(QStringLiteral("Parameters"), QString(""));
            jobs.Update();
        } catch (const std::exception& e) {
            // The catalogue works on without that print job; the pane says why.
            ReportError(ExceptionText(e));
        }
    }
}

// Part generation: a sheet's rows handed one by one to the production run, and the batch
// production that puts several sheets into one run.
#include "jobs/UGSheet.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "host/HostApp.h"
#include "catalog/Catalog.h"
#include "geometry/DuctFactory.h"
#include "jobs/BatchProduction.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetDialogs.h"
#include "jobs/SheetTexts.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserAbort.h"
#include "script/ScriptError.h"
#include "jobs/JobCommandIds.h"

#include <memory>

CCmdState CUGSheet::OnUpdateGenerateParts() const
{
    CCmdState s;
    const quint32 stat = m_pSheets ? quint32(m_pSheets->m_Stat) : 0;
    s.enabled = m_pCurrent && GetLastRow() >= 0 && m_pCurrent->filterIndex == 0 && (stat & 0x61F) == 0
                && !CBatchProduction::Get().IsRunning() && !CBatchProduction::Get().IsDialogOpen() && !IsRowsReadOnly();
    return s;
}

CCmdState CUGSheet::OnUpdatePrintShop() const
{
    CCmdState s;
    s.enabled = m_pSheets && m_pSheets->GetAbsolutePosition() >= 0 && (quint32(m_pSheets->m_Stat) & SHEET_ORDER_MASK) != 0;
    return s;
}

void CUGSheet::OnGenerateParts()
{
    if (!OnUpdateGenerateParts().enabled)
        return;
    ClearProductionErrors();
    if (const long row = FindErrorRow(0, true); row >= 0) {
        // The first faulty row (now current) and how many there are, so that the user knows
        // where to look and how much is left. List errors passes over rows that wait for their
        // check: where there are such rows, the box names the command that checks them.
        const long all = CountErrorRows(true), failed = CountErrorRows(false);
        if (all == failed)
            Ask(SheetText(60995, row + 1, all), 1076, MB_ICONERROR);
        else
            Ask(SheetText(61261, row + 1, all - failed, failed), 1076, MB_ICONERROR);
        if (CGridViewLink* link = GetViewLink())
            link->TakeFocus();
        return;
    }
    QString types;
    GetCatalog().GetChoices(QStringLiteral("fertigungsarten"), types);
    int type = -1;
    if (!GetSheetDialogs()->ProductionType(types, type))
        return;
    if (SheetHook(QStringLiteral("OnGenerate"), 0, this) < 0)
        return;
    CDuctFactory* factory = GetFactory();
    const int shop = factory->StartProduction(type, -1);
    if (shop <= 0) {
        if (CGridViewLink* link = GetViewLink())
            link->TakeFocus();
        return;
    }
    int result = 0;
    try {
        result = GenerateShapes();
    } catch (const CScriptError& e) {
        factory->CancelProduction();
        ReportError(e);
        return;
    } catch (const CDbException& e) {
        factory->CancelProduction();
        // The database went away under the run: no row is at fault, and nothing of the run was
        // stored. The rows keep no mark of it.
        if (e.Code() == CDbException::ConnectionLost)
            Ask(FormatStr(61068, shop, e.Text()), 1085, MB_ICONWARNING);
        else
            ReportError(e.Text());
        return;
    } catch (...) {
        factory->CancelProduction();
        throw;
    }
    if (result != 0) {
        factory->CancelProduction();
        if (result > 0)
            Ask(SheetText(1075, result) + QStringLiteral("\n\n") + _str(1086), 1085, MB_ICONWARNING);
        return;
    }
    // The order (the sheet's status bit and reference, its Orders row) is recorded by the finish,
    // in the transaction that stores the run: a run is stored with its order or not at all.
    m_pDoc->UpdateAllViews(nullptr, HINT_SAVE_CHANGES);
    CSheetsSet* sheets = m_pDoc->GetSheetsSet();
    const bool finished = factory->FinishProduction(false, [sheets, shop] {
        if (!sheets) {
            ReportError(_str(1143));
            return false;
        }
        return sheets->SetOrderInfo(shop, SHEET_ORDERED);
    });
    if (finished) {
        m_pDoc->UpdateAllViews(nullptr, HINT_SHEET_STATUS, sheets);
        SheetHook(QStringLiteral("OnGenerateCompleted"), shop, this);
    } else {
        if (factory->OrderRefused())
            Ask(1143, 1142, MB_ICONWARNING);
        factory->CancelProduction();
        m_pDoc->UpdateAllViews(nullptr, HINT_SHEET_STATUS, sheets);
    }
}

int CUGSheet::GenerateShapes()
{
    if (!m_pCurrent || !m_pCurrent->opened)
        return 0;
    CSheetBusy busy(this);
    ClearProductionErrors();
    SaveChanges();
    FireHint(HINT_SAVE_CHANGES, this);
    // Hidden rows are produced too: a filter is taken off (a sort stays).
    if (m_pCurrent->filterIndex != 0) {
        const int sort = m_pCurrent->sortCommand;
        const bool ascending = m_pCurrent->ascending;
        DropOrder();
        if (sort != ID_SORT_ENTRY_ORDER) {
            m_pCurrent->sortCommand = sort;
            m_pCurrent->ascending = ascending;
            OpenSql();
        }
    }
    if (g_bPrintRecalc)
        CalcSelection(true, true, false);
    const long last = GetLastRow();
    CWaitCursor wait;
    CProgressScope progress(1059, DWORD(std::max(0L, last + 1)));
    int failed = 0;
    bool aborted = false;
    {
        CUpdatesOff off(this);
        LockDrawing(true);
        // The generator cuts the row's openings from the sheet's cutout list, which GetCutouts
        // loads for each row; it lets go of the list when the run is over.
        CShapeGenerator* generator = GetShapeGenerator();
        struct SUnlock {
            CUGSheet* p;
            CShapeGenerator* g;
            ~SUnlock()
            {
                if (g)
                    g->SetCutouts(nullptr);
                p->LockDrawing(false);
            }
        } unlock{this, generator};
        for (long row = 0; row <= last; ++row) {
            {
                CInternalUpdate internal(this);
                ++m_nOwnMove;
                GotoCell(GetCurrentCol(), row);
                --m_nOwnMove;
            }
            const long rowId = GetRowID(row);
            GetCutouts(row);
            if (generator)
                generator->SetCutouts(&m_cutouts);
            bool ok = true;
            // No jobs transaction is open while the run has the row.
            try {
                ok = GetFactory()->GenerateShapes(int(rowId), int(row + 1));
            } catch (const CUserAbort&) {
                aborted = true;
                break;
            }
            PutField(row, SF_LFDPOS, int(row + 1));
            if (!ok) {
                SetStatus(RS_OTHER_FAILED, row, false);
                SetErrMsg(row, g_sLastError);
                ++failed;
            }
            const bool stored = WriteRow(row);
            // Another workstation holds the sheet now: the run stops (the user was told).
            if (m_pCurrent->taken) {
                aborted = true;
                break;
            }
            // The run's parts go with the rows that number them: a row the jobs database refuses
            // stops the run, which its caller then cancels, instead of a run stored beside rows
            // that do not hold it.
            if (!stored) {
                // A server that cannot be reached is no fault of the row: the caller says so.
                if (m_nUnsavedCode == CDbException::ConnectionLost)
                    throw CDbException(CDbException::ConnectionLost, m_sUnsavedReason);
                Ask(SheetText(61540, row + 1, m_sUnsavedReason), 1085, MB_ICONWARNING);
                aborted = true;
                break;
            }
            ShowProgress(DWORD(row + 1), UINT(0));
        }
    }
    RedrawAll();
    return aborted ? -1 : failed;
}

// --- the batch production ----------------------------------------------------------------------

CBatchProduction& CBatchProduction::Get()
{
    static CBatchProduction batch;
    return batch;
}

QString CBatchProduction::ProductionTypes() const
{
    QString list;
    GetCatalog().GetChoices(QStringLiteral("fertigungsarten"), list);
    return list;
}

int CBatchProduction::PreselectedType() const
{
    const QStringList lines = ProductionTypes().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return -1;
    int index = GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Fertigungsart"), 0);
    if (index < 0 || index >= lines.size())
        index = 0;
    return lines[index].section(QLatin1Char('\t'), 0, 0).toInt();
}

QString CBatchProduction::Title(const QString& base) const
{
    return IsRunning() ? QStringLiteral("%1 - %2").arg(base).arg(m_nShopNo) : base;
}

void CBatchProduction::Reset()
{
    m_nShopNo = 0;
    m_list.clear();
}

bool CBatchProduction::AddSheet(CJobDoc* doc)
{
    m_bEnded = false;
    if (!doc || !doc->GetCurrentSheet() || !doc->GetSheetsSet()) {
        Ask(_str(1428), _str(60834), MB_ICONWARNING);
        return false;
    }
    CUGSheet* sheet = doc->GetCurrentSheet();
    CSheetsSet* sheets = doc->GetSheetsSet();
    bool refused = (doc->GetSheetStatus() & SHEET_ORDER_MASK) != 0;
    try {
        refused = refused || sheets->IsReadOnly(true);
    } catch (const CDbException&) {
        refused = true;
    }
    if (refused) {
        Ask(_str(1429), _str(60834), MB_ICONWARNING);
        return false;
    }
    CDuctFactory* factory = GetFactory();
    if (!IsRunning()) {
        const int type = m_nType >= 0 ? m_nType : PreselectedType();
        const int shop = factory->StartProduction(type, -1);
        if (shop <= 0)
            return false;
        m_nShopNo = shop;
    }
    int result = 0;
    try {
        result = sheet->GenerateShapes();
    } catch (const CScriptError& e) {
        ReportError(e);
        result = 1;
    } catch (const CDbException& e) {
        ReportError(e.Text());
        result = 1;
    }
    if (result == 0) {
        // The sheet's records and its order go in together with the checkpoint.
        doc->UpdateAllViews(nullptr, HINT_SAVE_CHANGES);
        bool orderRefused = false;
        const int shop = m_nShopNo;
        const bool stored = factory->SetBookmarks([sheets, shop, &orderRefused] {
            orderRefused = !sheets->SetOrderInfo(shop, SHEET_BATCH);
            return !orderRefused;
        });
        doc->UpdateAllViews(nullptr, HINT_SHEET_STATUS, sheets);
        if (stored) {
            m_list << QStringLiteral("%1 / %2").arg(doc->GetJobTitle(), doc->GetSheetTitle());
            return true;
        }
        if (orderRefused) {
            // Only this sheet is left out, as a sheet with a failed row is.
            Ask(1143, 1142, MB_ICONWARNING);
            result = 1;
        } else {
            // The checkpoint could not be stored: a later rewind would go back past the sheets
            // already added, so the batch ends here, with the engine's text.
            Ask(FormatStr(60780, g_sLastError), _str(60834), MB_ICONERROR);
            Abandon();
            m_bEnded = true;
            return false;
        }
    }
    if (result != 0) {
        if (factory->RewindRecords())
            return false;
        Ask(_str(60833), _str(60834), MB_ICONERROR);
        Abandon();
        m_bEnded = true;
        return false;
    }
    return false;
}

bool CBatchProduction::Finish()
{
    if (!IsRunning())
        return false;
    const bool ok = GetFactory()->FinishProduction(false);
    Reset();
    if (!ok)
        if (CHostApp* app = CHostApp::Get())
            app->UpdateAllDocuments(HINT_SHEET_STATUS);
    return ok;
}

void CBatchProduction::Abandon()
{
    if (!IsRunning()) {
        Reset();
        return;
    }
    GetFactory()->CancelProduction();
    Reset();
    if (CHostApp* app = CHostApp::Get())
        app->UpdateAllDocuments(HINT_SHEET_STATUS);
}

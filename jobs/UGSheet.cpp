// The sheet: set-up, columns, formatting, sheet tabs, the write road, the totals and the
// document's update hints.
#include "jobs/UGSheet.h"
#include "host/CatalogView.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "jobs/HotField.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "jobs/LocksSet.h"
#include "jobs/NumbersSet.h"
#include "jobs/RemoteData.h"
#include "jobs/SheetDialogs.h"
#include "jobs/SheetTexts.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserAbort.h"
#include "platform/db/DbRecordset.h"
#include "script/ScriptError.h"
#include "host/HostCommandIds.h"
#include "jobs/JobCommandIds.h"

#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>
#include <cmath>

QString CUGSheet::c_sCopyBuffer;

namespace {

CJobDoc* g_pCalculatingJob = nullptr;

// The string of a fixed column: "name;title;hint;width".
void FillFixedColumn(SHEET_COLUMN& c, UINT id)
{
    const QStringList parts = _str(id).split(QLatin1Char(';'));
    c.name = parts.value(0);
    c.title = parts.value(1);
    c.hint = parts.value(2);
    c.width = parts.value(3).trimmed().toInt();
    c.storedWidth = false;
    c.visible = true;
    c.defaultValue = false;
}

} // namespace

std::function<int(const QString&, intptr_t, void*)>& SheetHookFn()
{
    static std::function<int(const QString&, intptr_t, void*)> fn = CallHook;
    return fn;
}

int SheetHook(const QString& event, intptr_t nParam, void* pParam)
{
    // While a command works on many rows, a program that had no hook configured when it began
    // is not asked once a row (and event) whether it has one now.
    using CHookFunction = int (*)(const QString&, intptr_t, void*);
    if (CSheetBulkRun::WithoutHooks()) {
        const CHookFunction* fn = SheetHookFn().target<CHookFunction>();
        if (fn && *fn == &CallHook)
            return 0;
    }
    return SheetHookFn() ? SheetHookFn()(event, nParam, pParam) : 0;
}

CJobDoc* CalculatingJob()
{
    return g_pCalculatingJob;
}

CCalculatingJob::CCalculatingJob(CJobDoc* doc) : m_pPrevious(g_pCalculatingJob)
{
    g_pCalculatingJob = doc;
}

CCalculatingJob::~CCalculatingJob()
{
    g_pCalculatingJob = m_pPrevious;
}

CSheetBusy::CSheetBusy(CUGSheet* sheet) : m_p(sheet)
{
    ++m_p->m_nBusy;
}

CSheetBusy::~CSheetBusy()
{
    if (--m_p->m_nBusy > 0)
        return;
    // A close asked for while the sheet was busy runs once the operation has unwound.
    CJobDoc* doc = m_p->GetDocument();
    if (doc && doc->IsClosePending())
        QTimer::singleShot(0, [doc] {
            if (IsLiveJobDocument(doc))
                doc->OnCloseDocument();
        });
}

// --- construction ------------------------------------------------------------------------------

CUGSheet::CUGSheet(CJobDoc* document) : m_pDoc(document)
{
    InitColumns();
    CopyColors();
    RegisterCommands();
}

CUGSheet::~CUGSheet()
{
    if (!m_unconfirmed.empty())
        DbSetCommitOutcomeHandler(this, {});   // set while writes wait for their outcome
    DestroySources();
}

void CUGSheet::DestroySources()
{
    // From the last tab to the first.
    while (!m_sources.empty()) {
        std::unique_ptr<CSheetSource> src = std::move(m_sources.back());
        m_sources.pop_back();
        if (src.get() == m_pCurrent)
            m_pCurrent = nullptr;
        if (g_bRemoteData && src->opened)
            CallPutRemoteData(src->sheetId, src->materialMark ? 2 : src->modified ? 1 : 0);
        SheetHook(QStringLiteral("CloseSheet"), src->sheetId, this);
    }
    if (GetSheetDialogs()->IsErrorListOpen(this))
        GetSheetDialogs()->CloseErrorList(this);
    if (GetSheetDialogs()->IsFindReplaceOpen(this))
        GetSheetDialogs()->CloseFindReplace(this);
    if (CCatalogView* bar = Bar())
        bar->SetCutoutList(nullptr);
}

void CUGSheet::InitColumns()
{
    static const struct { int col; UINT id; } fixed[] = {
        {SC_STATUS, 10000}, {SC_TEILEID, 10001}, {SC_LABEL, 10002}, {SC_AMOUNT, 10003}, {SC_V1, 10004},
        {SC_V2, 10005}, {SC_V3, 10006}, {SC_COMMENTS, 10007}, {SC_ISOLIER, 10008}, {SC_THICKNESS, 10009},
        {SC_AREA, 10010}, {SC_UNITS, 10011},
    };
    for (const auto& f : fixed)
        FillFixedColumn(m_columns[f.col], f.id);
    CCatalog& cat = GetCatalog();
    for (int i = 0; i < 14; ++i) {
        SHEET_COLUMN& c = m_columns[SC_M1 + i];
        QString name, alias, caption;
        bool used = false;
        cat.GetColumnInfo(i, name, alias, caption, used);
        c.name = name;
        c.title = alias;
        c.hint = caption;
        c.width = 35;
        c.storedWidth = false;
        c.visible = used;
        c.defaultValue = false;
    }
    QString insulation;
    if (!cat.GetChoices(QStringLiteral("Isolierarten"), insulation) || insulation.trimmed().isEmpty()) {
        m_columns[SC_ISOLIER].width = 0;
        m_columns[SC_ISOLIER].visible = false;
    }
}

void CUGSheet::OnSetup()
{
    // The grid view and the grid widget set the grid up (see the header).
}

void CUGSheet::OnSheetSetup(int)
{
}

int CUGSheet::ColumnCount() const
{
    return GetSumType() != 0 ? 26 : 24;
}

// --- formatting --------------------------------------------------------------------------------

CGridCell CUGSheet::ColumnDefault(int col) const
{
    CGridCell c;
    if (col >= SC_V1 && col <= SC_M14)
        c.alignment = CGridCell::AlignRight;
    switch (col) {
    case SC_TEILEID:
        c.textColor = CGridCell::ColorHighlighted;
        break;
    case SC_COMMENTS:
        c.font = CGridCell::FontSmall;
        break;
    case SC_STATUS:
        c.readOnly = true;
        c.alignment = CGridCell::AlignCenter;
        c.textColor = CGridCell::ColorRed;
        break;
    case SC_THICKNESS:
        c.font = CGridCell::FontSmall;
        c.alignment = CGridCell::AlignRight;
        c.decimals = 2;
        c.readOnly = true;
        c.choices = m_pCurrent ? m_sThicknessChoices : QString();
        break;
    case SC_ISOLIER:
        c.choices = m_sInsulationChoices;
        c.font = CGridCell::FontSmall;
        c.cellType = CGridCell::TypeDropList;
        c.cellTypeEx = 512;
        break;
    case SC_AREA:
        c.readOnly = true;
        c.alignment = CGridCell::AlignRight;
        c.decimals = 2;
        c.font = CGridCell::FontSmall;
        c.textColor = CGridCell::ColorDimmed;
        break;
    case SC_UNITS:
        c.font = CGridCell::FontSmall;
        c.readOnly = true;
        c.textColor = CGridCell::ColorDimmed;
        break;
    default:
        break;
    }
    return c;
}

void CUGSheet::FormatSheet()
{
    SetNumberCols(ColumnCount());
    ReadColWidthsFromRegistry(false);
    GetCatalog().GetChoices(QStringLiteral("isolierarten"), m_sInsulationChoices);
    if (m_pCurrent)
        m_pCurrent->formattedAt = m_nWidthCounter;
    ApplyColors();
    ForwardHint(HINT_REFORMAT_SHEETS);
}

void CUGSheet::ReformatSheets()
{
    CWaitCursor wait;
    LockDrawing(true);
    CUpdatesOff off(this);
    for (const auto& src : m_sources) {
        if (!src->opened)
            continue;
        SetGridSheet(src->gridSheet);
        CSheetSource* keep = m_pCurrent;
        m_pCurrent = src.get();
        FormatSheet();
        m_pCurrent = keep;
    }
    if (m_pCurrent)
        SetGridSheet(m_pCurrent->gridSheet);
    LockDrawing(false);
}

void CUGSheet::ReadColWidthsFromRegistry(bool)
{
    for (int c = 0; c < SC_COUNT; ++c) {
        if (!m_columns[c].visible)
            continue;
        const int w = GetProfileInt(QStringLiteral("Column Widths"), QStringLiteral("Column %1").arg(c), -1);
        if (w != -1) {
            m_columns[c].width = w;
            m_columns[c].storedWidth = true;
        }
    }
}

void CUGSheet::WriteColWidthsToRegistry()
{
    for (int c = 0; c < SC_COUNT; ++c)
        if (m_columns[c].visible)
            WriteProfileInt(QStringLiteral("Column Widths"), QStringLiteral("Column %1").arg(c), m_columns[c].width);
    ++m_nWidthCounter;
}

void CUGSheet::SetColumnWidth(int col, int width)
{
    if (col < 0 || col >= SC_COUNT || !m_columns[col].visible)
        return;
    m_columns[col].width = width;
    m_columns[col].storedWidth = true;
    WriteColWidthsToRegistry();
}

int CUGSheet::OnGetColWidth(int col) const
{
    if (col < 0 || col >= SC_COUNT)
        return -1;
    return m_columns[col].visible ? m_columns[col].width : 0;
}

bool CUGSheet::OnCanSizeCol(int col)
{
    return col >= 0 && col < SC_COUNT && m_columns[col].visible;
}

void CUGSheet::OnColSized(int col, int* width)
{
    if (width)
        SetColumnWidth(col, *width);
}

bool CUGSheet::OnIsDefaultColWidth(int col) const
{
    return col >= 0 && col < SC_COUNT && m_columns[col].visible && !m_columns[col].storedWidth;
}

void CUGSheet::OnColFitted(int col, int width)
{
    if (col >= 0 && col < SC_COUNT)
        m_columns[col].width = width;
}

int CUGSheet::OnGetSideHdgWidth() const
{
    return g_bRowNumbers ? 40 : 20;
}

bool CUGSheet::ClearDefaultFlags()
{
    bool any = false;
    for (int c = SC_M1; c <= SC_M14; ++c) {
        any = any || m_columns[c].defaultValue;
        m_columns[c].defaultValue = false;
    }
    return any;
}

int CUGSheet::FindDefaultColumn() const
{
    if (!m_pCurrent)
        return 0;
    for (int c = SC_M1; c <= SC_M14; ++c)
        if (m_columns[c].defaultValue)
            return c;
    return 0;
}

void CUGSheet::CopyColors()
{
    const COLORREF colors[7] = {g_clrBackground, g_clrBackground_Dark, g_clrBackground_Shaded, g_clrTextNormal,
                                g_clrTextOnDark, g_clrTextDimmed, g_clrTextHighlighted};
    std::copy(std::begin(colors), std::end(colors), m_colors);
}

void CUGSheet::ApplyColors()
{
    CopyColors();
    for (const auto& src : m_sources)
        SetTabColor(src->tabId, m_colors[2]);
    RedrawAll();
}

// --- accessors ---------------------------------------------------------------------------------

int CUGSheet::GetCurrentSheetID() const
{
    return m_pCurrent ? m_pCurrent->sheetId : 0;
}

bool CUGSheet::IsReadOnly() const
{
    return !m_pCurrent || m_bReadOnly;
}

void CUGSheet::RefreshReadOnly()
{
    bool ro = true;
    try {
        ro = !m_pCurrent || !m_pSheets || m_pCurrent->unreadable || m_pSheets->m_SheetID != m_pCurrent->sheetId
             || m_pSheets->IsReadOnly(true);
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    // A sheet shown that turns read-only (write-protected, invoiced) first stores what was typed
    // into it while it was writable: afterwards it writes nothing.
    const int sheet = m_pCurrent ? m_pCurrent->sheetId : 0;
    if (ro && !m_bReadOnly && sheet != 0 && sheet == m_nReadOnlySheet)
        WriteAllRows();
    // A sheet shown that turns writable is read again before it writes anything.
    const bool gained = !ro && m_bReadOnly && sheet != 0 && sheet == m_nReadOnlySheet;
    m_bReadOnly = ro;
    m_nReadOnlySheet = sheet;
    if (gained) {
        ReadSheetAgain();
        m_bReadOnly = m_pCurrent->unreadable;
    }
}

bool CUGSheet::ReadSheetAgain()
{
    if (!m_pCurrent || !m_pCurrent->opened)
        return false;
    const long row = GetCurrentRow();
    const int col = GetCurrentCol();
    const bool emptyRow = m_pCurrent->IsEmptyRow(row);
    const qint64 rowId = GetRowID(row);
    // A sheet another workstation took over shows what is stored: what it did not store here was
    // named when that was found.
    const bool forgot = std::exchange(m_pCurrent->taken, false);
    if (forgot)
        m_pCurrent->ForgetUnwritten();
    bool changed = forgot;
    try {
        changed = m_pCurrent->Reload(Db()) || forgot;
        m_pCurrent->unreadable = false;
    } catch (const CDbException& e) {
        // Not known to be as stored: nothing is written from it until it was read.
        m_pCurrent->unreadable = true;
        m_bReadOnly = true;
        QString title;
        for (const CGridTab& t : GetTabs())
            if (t.id == m_pCurrent->tabId)
                title = t.title;
        ReportError(SheetText(60990, title, e.Text()));
        return false;
    }
    if (!changed)
        return false;
    // The rows as stored, in the sheet's order, the cursor on the row it stood on.
    if (m_pCurrent->sortCommand != ID_SORT_ENTRY_ORDER || m_pCurrent->filterIndex != 0) {
        bool ok = false;
        const QVector<CSheetRow*> rows = SortedFiltered(&ok);
        if (ok)
            m_pCurrent->SetShown(&rows);
    }
    CGridCore::ClearSelections();
    SyncRowCount();
    long at = emptyRow ? m_pCurrent->ShownCount() : m_pCurrent->GridRowOfId(rowId);
    if (at < 0)
        at = std::min<long>(row, m_pCurrent->ShownCount());
    SetCursorQuiet(col, std::max<long>(at, 0));
    RedrawAll();
    return true;
}

void CUGSheet::TakeStoredTotals()
{
    try {
        m_pSheets->RefreshCurrent();
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    m_pCurrent->storedKanal = m_pSheets->m_qmKanal;
    m_pCurrent->storedForm = m_pSheets->m_qmForm;
}

int CUGSheet::GetSumType() const
{
    return m_pDoc ? GetCatalog().GetSumType(m_pDoc->GetAufmassID()) : 0;
}

bool CUGSheet::EnableUpdate(bool enable)
{
    const bool previous = m_bUpdates;
    m_bUpdates = enable;
    if (CCatalogView* bar = Bar())
        bar->EnableUpdate(enable);
    if (enable && !previous)
        RedrawAll();
    return previous;
}

void CUGSheet::SetSpecialChar(int index, char c)
{
    if (index == 1)
        m_cSpecial1 = c;
    else if (index == 2)
        m_cSpecial2 = c;
}

int CUGSheet::GetMaterial() const
{
    return m_pSheets ? m_pSheets->m_MaterialID : 0;
}

CCatalogView* CUGSheet::Bar() const
{
    return GetCatalogView();
}

CSheetSource* CUGSheet::SourceOfSheet(int sheetID) const
{
    for (const auto& s : m_sources)
        if (s->sheetId == sheetID)
            return s.get();
    return nullptr;
}

CSheetSource* CUGSheet::SourceOfGridSheet(int gridSheet) const
{
    for (const auto& s : m_sources)
        if (s->gridSheet == gridSheet)
            return s.get();
    return nullptr;
}

CDbConnection& CUGSheet::Db() const
{
    return m_pDoc->JobsDb();
}

CSheetRow* CUGSheet::RowAt(long row) const
{
    return m_pCurrent ? m_pCurrent->Row(row) : nullptr;
}

bool CUGSheet::IsRowsReadOnly() const
{
    return IsReadOnly() || IsBusy();
}

void CUGSheet::SyncRowCount()
{
    SetNumberRows(m_pCurrent ? m_pCurrent->ShownCount() + 1 : 0);
}

void CUGSheet::FireHint(int hint, void* object)
{
    // While a command's writes are held the stored totals cannot change: the header follows once
    // they are written (TotalsStored), not once a row.
    if (hint == HINT_ROW_CHANGED && m_nHeldWrites > 0)
        return;
    if (m_pDoc)
        m_pDoc->SheetHint(hint, object);
}

bool CUGSheet::MoveTo(int col, long row)
{
    ++m_nOwnMove;
    const bool ok = GotoCell(col, row);
    --m_nOwnMove;
    return ok;
}

bool CUGSheet::MoveQuietly(int col, long row)
{
    ++m_nQuiet;
    const bool ok = MoveTo(col, row);
    --m_nQuiet;
    return ok;
}

bool CUGSheet::HasRules(int pressureClass)
{
    bool perPiece = false;
    return GetCatalog().CheckRulesExist(QStringLiteral("druckstufe"), pressureClass, perPiece);
}

void CUGSheet::ForwardHint(int hint)
{
    if (CGridViewLink* link = GetViewLink())
        link->ForwardHint(hint);
}

// --- the initial filling -----------------------------------------------------------------------

void CUGSheet::OnInitialUpdate()
{
    if (!m_pDoc || !m_pDoc->GetSheetsSet())
        return;
    OnSetup();
    m_pSheets = m_pDoc->GetSheetsSet();
    const int remembered = m_pSheets->m_SheetID;
    CWaitCursor wait;
    double kanal = 0, form = 0;
    double shownKanal = 0, shownForm = 0;   // the remembered sheet's totals as the file held them
    const long signature = m_pDoc->GetSignature();
    try {
        // A plain query: the walk takes no lock and leaves the document's set where it stands.
        const CDbRows sheets = Db().Select(
            QStringLiteral("SELECT SheetID, Sheet_Title, DruckStufeID, Signature, qmKanal, qmForm FROM Sheets "
                           "WHERE JobID = ? ORDER BY SheetID"),
            {int(m_pDoc->GetJobID())});
        CProgressScope progress(1050, DWORD(sheets.Count()));
        for (int i = 0; i < sheets.Count(); ++i) {
            ShowProgress(DWORD(i), UINT(0));
            const int id = sheets.Value(i, 0).toInt();
            const QString title = sheets.Value(i, 1).toString();
            if (!AddTabFor(id, title, HasRules(sheets.Value(i, 2).toInt())) && AskDeleteUntabbedSheet(id, title))
                continue;   // gone with its totals
            if (id == remembered) {
                shownKanal = sheets.Value(i, 4).toDouble();
                shownForm = sheets.Value(i, 5).toDouble();
            }
            if (sheets.Value(i, 3).toLongLong() == signature && kanal >= 0 && form >= 0) {
                kanal += sheets.Value(i, 4).toDouble();
                form += sheets.Value(i, 5).toDouble();
            } else {
                kanal = form = -1;
            }
        }
    } catch (const CDbException& e) {
        Ask(QStringLiteral("%1\n\n%2").arg(_str(1148), e.Text()), 1147, MB_ICONERROR);
    }
    SetCurrentTab(remembered);
    // The sheet shown may have had its totals set to those of its stored rows.
    if (kanal >= 0 && form >= 0 && m_pCurrent && m_pCurrent->sheetId == remembered) {
        kanal += m_pCurrent->storedKanal - shownKanal;
        form += m_pCurrent->storedForm - shownForm;
    }
    m_pDoc->SetTotals(kanal, form);
}

bool CUGSheet::AddTabFor(int sheetID, const QString& title, bool rules)
{
    const int n = int(m_sources.size());
    if (!AddTab(title, sheetID))
        return false;
    if (n >= 1)
        SetNumberSheets(n + 1);
    auto src = std::make_unique<CSheetSource>(sheetID, rules, n);
    src->tabId = GetCurrentTab();
    m_sources.push_back(std::move(src));
    SetTabColor(sheetID, m_colors[2]);
    return true;
}

bool CUGSheet::AskDeleteUntabbedSheet(int sheetID, const QString& title)
{
    if (Ask(FormatStr(1146, title), 1147, MB_YESNO | MB_ICONERROR | MB_ESCAPENO) != IDYES || !m_pSheets)
        return false;
    // Only that record goes: the rows of the id belong to the sheet that shows it. The set's own
    // find takes no lock; the position it stood on comes back, or, when it stood on the record
    // that went, the sheet with the tab.
    bool deleted = false;
    try {
        const qint64 back = m_pSheets->GetBookmark();
        if (m_pSheets->CDbRecordset::FindLast(QStringLiteral("SheetID = ? AND Sheet_Title = ?"), {sheetID, title})) {
            const qint64 gone = m_pSheets->GetBookmark();
            deleted = m_pSheets->Delete();
            if (deleted && gone == back) {
                m_pSheets->FindFirst(QStringLiteral("SheetID = ?"), {sheetID});
                return true;
            }
        }
        m_pSheets->SetBookmark(back);
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    return deleted;
}

bool CUGSheet::AppendSheet(bool rules, bool show)
{
    if (!m_pSheets || m_pSheets->GetAbsolutePosition() < 0)
        return false;
    const int n = int(m_sources.size());
    const int id = m_pSheets->m_SheetID;
    if (SourceOfSheet(id))
        return false;
    AddTabFor(id, m_pSheets->m_Sheet_Title, rules);
    if (int(m_sources.size()) == n)
        return false;
    if (show)
        SetSheetNumber(n);
    return true;
}

// --- switching sheets --------------------------------------------------------------------------

void CUGSheet::OnTabSelected(int tabID)
{
    if (m_pCurrent && m_pCurrent->sheetId == tabID)
        return;
    if (IsBusy()) {
        if (m_pCurrent)
            HighlightTab(m_pCurrent->sheetId);
        return;
    }
    if (!LeaveEdit())
        return;
    if (m_pCurrent && g_bOverwriteAll && FindDefaultColumn() != 0) {
        HighlightTab(m_pCurrent->sheetId);
        Ask(1035, 1047, MB_ICONERROR);
        return;
    }
    if (CSheetSource* src = SourceOfSheet(tabID))
        SetSheetNumber(src->gridSheet);
}

void CUGSheet::SetCurrentSheet(int sheetID)
{
    CSheetSource* src = SourceOfSheet(sheetID);
    if (!src || IsBusy())
        return;
    SetCurrentTab(sheetID);
    // An edit still open was refused when the tab was chosen: the sheet stays.
    if (m_pCurrent != src && !IsEditing() && !(g_bOverwriteAll && FindDefaultColumn() != 0))
        SetSheetNumber(src->gridSheet);
}

bool CUGSheet::LeaveEdit()
{
    // An edit whose sheet was deleted goes with it.
    if (!m_pCurrent) {
        CancelEdit();
        return true;
    }
    if (CommitEdit())
        return true;
    HighlightTab(m_pCurrent->sheetId);
    return false;
}

void CUGSheet::SetSheetNumber(int gridSheet)
{
    if (!LeaveEdit())
        return;
    // The row under the cursor of the sheet being left is written.
    if (m_pCurrent && m_pCurrent->opened) {
        LeaveRowQuietly();
        WriteAllRows();
        FireHint(HINT_SAVE_CHANGES, this);
    }
    CSheetSource* src = SourceOfGridSheet(gridSheet);
    if (!src) {
        ClearDefaultFlags();
        return;
    }
    m_pCurrent = src;
    HighlightTab(src->sheetId);
    CWaitCursor wait;
    {
    CUpdatesOff off(this);
    bool found = false;
    try {
        found = m_pSheets && m_pSheets->FindFirst(QStringLiteral("SheetID = ?"), {src->sheetId});
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    if (!found)
        ReportError(SheetText(60136, src->sheetId, QString()));
    if (src->opened) {
        SetGridSheet(src->gridSheet);
        // Another program may have changed the sheet while this window did not hold it: it is
        // read again now that this window stands on it, before anything of it is written.
        ReadSheetAgain();
        if (found)
            TakeStoredTotals();
        SyncRowCount();
        if (src->formattedAt != m_nWidthCounter)
            FormatSheet();
    } else {
        CInternalUpdate internal(this);
        LockDrawing(true);
        SetGridSheet(src->gridSheet);
        bool ok = true;
        if (g_bRemoteData)
            ok = CallGetRemoteData(src->sheetId, &src->modified);
        if (ok) {
            SheetHook(QStringLiteral("OpenSheet"), src->sheetId, this);
            try {
                src->Load(Db());
                src->unreadable = false;
            } catch (const CDbException& e) {
                ok = false;
                src->unreadable = true;
                ReportError(SheetText(60136, found ? m_pSheets->m_Sheet_Title : QString::number(src->sheetId), e.Text()));
            }
        }
        if (found)
            TakeStoredTotals();
        SyncRowCount();
        SetCursorQuiet(0, 0);
        if (ok) {
            UpdateMaterial(false);
            FormatSheet();
        }
        LockDrawing(false);
        if (!ok) {
            // An unreadable sheet stays empty and cannot be changed.
            RefreshReadOnly();
            ClearDefaultFlags();
            FireHint(HINT_SHEET_SWITCHED, this);
            return;
        }
    }
    FireHint(HINT_SHEET_SWITCHED, this);
    src->opened = true;
    RefreshReadOnly();
    if (m_pDoc && found)
        m_pDoc->ApplyRules(m_pSheets);
    // A stale sheet is recalculated when it is shown; a read-only one is shown as stored. A sheet
    // shown has the totals of its stored rows.
    if (found && m_pDoc && m_pDoc->GetSignature() != m_pSheets->m_Signature && !IsReadOnly()) {
        FormatSheet();
        CalcSelection(true, true, false);
    } else if (found) {
        RepairTotals();
    }
    GetCutouts(GetCurrentRow());
    }
    SyncCatalog();
    ClearDefaultFlags();
}

bool CUGSheet::DeleteCurrentSheet()
{
    if (!m_pCurrent || !m_pSheets || !m_pDoc || IsBusy())
        return false;
    const int t = m_pCurrent->sheetId;
    const QString title = m_pSheets->m_Sheet_Title;
    int sheetsOfJob = 0;
    try {
        sheetsOfJob = Db().SelectValue(QStringLiteral("SELECT count(*) FROM Sheets WHERE JobID = ?"), {int(m_pDoc->GetJobID())}).toInt();
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return false;
    }
    if (sheetsOfJob < 2) {
        Ask(SheetText(60135, title, SheetReason("only sheet")), 1047, MB_ICONERROR);
        return false;
    }
    if (SheetHook(QStringLiteral("DeleteSheet"), t, this) > 0)
        return false;
    bool deleted = false;
    try {
        RefreshReadOnly();
        const bool held = m_pSheets->IsLockedByUser();
        deleted = m_pSheets->Delete(m_pDoc->GetJobSet(), true);
        if (!deleted)
            Ask(SheetText(60135, title, SheetReason(held ? "held" : "status")), 1047, MB_ICONERROR);
    } catch (const CDbException& e) {
        Ask(SheetText(60135, title, e.Text()), 1047, MB_ICONERROR);
        return false;
    }
    if (!deleted)
        return false;
    FireHint(HINT_SHEET_DELETED, m_pSheets);
    // The deleted sheet's source goes without writing anything more.
    int index = 0;
    for (size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i]->sheetId == t)
            index = int(i);
    m_pCurrent = nullptr;
    DeleteTab(t);
    m_sources.erase(m_sources.begin() + index);
    // Grid sheet numbers follow the list again.
    for (size_t i = 0; i < m_sources.size(); ++i)
        m_sources[i]->gridSheet = int(i);
    SetNumberSheets(std::max<int>(1, int(m_sources.size())));
    if (m_sources.empty())
        return true;
    const int next = index < int(m_sources.size()) ? index : int(m_sources.size()) - 1;
    SetCurrentTab(m_sources[size_t(next)]->sheetId);
    return true;
}

void CUGSheet::RecalcSheet()
{
    if (!m_pCurrent || !m_pSheets || !m_pDoc || IsBusy())
        return;
    if (m_pDoc->GetSignature() == m_pSheets->m_Signature || IsReadOnly())
        return;
    FormatSheet();
    CalcSelection(true, true, true);
}

// --- the write road ----------------------------------------------------------------------------

void CUGSheet::WriteUnsavedSheets()
{
    // Every other sheet with rows not saved yet is shown once more, so that its rows are written
    // under its lock; then the sheet that was shown comes back.
    if (!m_pCurrent || IsBusy())
        return;
    const int shown = m_pCurrent->sheetId;
    QVector<int> sheets;
    for (const auto& src : m_sources)
        if (src.get() != m_pCurrent && src->opened && src->anyUnsaved)
            sheets.append(src->sheetId);
    if (sheets.isEmpty())
        return;
    for (int id : sheets)
        SetCurrentSheet(id);
    SetCurrentSheet(shown);
}

QStringList CUGSheet::UnsavedRows() const
{
    QStringList rows;
    for (const auto& src : m_sources) {
        if (!src->opened)
            continue;
        QString title;
        for (const CGridTab& t : GetTabs())
            if (t.id == src->tabId)
                title = t.title;
        const auto& all = src->AllRows();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i]->unsaved || all[i]->IsDirty()) {
                const QString row = QStringLiteral("%1: %2 %3").arg(title).arg(i + 1).arg(CSheetSource::FieldText(*all[i], SF_LABEL)).trimmed();
                rows << StoredState(*all[i], src->sheetId, row);
            }
    }
    return rows;
}

QString CUGSheet::StoredState(const CSheetRow& r, int sheetId, const QString& row) const
{
    // What the file holds of it, so that nobody types in again a row it holds: a row never
    // stored is not there; one stored before holds what it held then; a write the server did not
    // confirm may or may not have reached it.
    for (const CUnconfirmedWrite& w : m_unconfirmed)
        if (w.sheetId == sheetId)
            for (const CUnconfirmedRow& u : w.rows)
                if (r.rowId > 0 && u.rowId == r.rowId)
                    return FormatStr(61404, row);
    if (r.isNew)
        return FormatStr(61402, row);
    QStringList changed;
    for (int col = 0; col < SC_COUNT; ++col) {
        const int field = SheetColumnField(col);
        if (field >= 0 && (r.changed & (quint64(1) << field))) {
            const QString name = m_columns[col].title.isEmpty() ? m_columns[col].name : m_columns[col].title;
            if (!name.isEmpty() && !changed.contains(name))
                changed << name;
        }
    }
    for (auto it = r.pending.cbegin(); it != r.pending.cend(); ++it)
        if (!changed.contains(it.key()))
            changed << it.key();
    return FormatStr(61403, row, changed.isEmpty() ? _str(61405) : changed.join(QStringLiteral(", ")));
}

QVector<CSheetRow*> CUGSheet::DirtyRows() const
{
    QVector<CSheetRow*> rows;
    if (!m_pCurrent)
        return rows;
    for (const auto& r : m_pCurrent->AllRows())
        if (r->IsDirty())
            rows.append(r.get());
    return rows;
}

bool CUGSheet::WriteRow(long row)
{
    CSheetRow* r = RowAt(row);
    if (!r)
        return WriteRows({});
    return WriteRows({r});
}

bool CUGSheet::WriteAllRows(bool signature)
{
    return WriteRows(DirtyRows(), signature);
}

void CUGSheet::EndCommand()
{
    WriteAllRows();
}

QVector<CSheetRow*> CUGSheet::RowsWaitingForIDs() const
{
    // Only a sheet with rows not saved has rows waiting.
    QVector<CSheetRow*> waiting;
    if (!m_pCurrent || !m_pCurrent->anyUnsaved)
        return waiting;
    for (const auto& r : m_pCurrent->AllRows())
        if (r->isNew && r->rowId <= 0)
            waiting.append(r.get());
    return waiting;
}

bool CUGSheet::DrawPendingRowIDs(QString* failure)
{
    const QVector<CSheetRow*> waiting = RowsWaitingForIDs();
    if (waiting.isEmpty())
        return true;
    // In entry order, so that the RowIDs keep the order of the rows.
    QVector<qint64> ids;
    try {
        CDbConnection& db = Db();
        CDbTransaction trans(db);
        for (int i = 0; i < waiting.size(); ++i)
            ids.append(CNumbersSet::DrawID(db, UID_ROWID, true));
        trans.Commit();
    } catch (const CDbException& e) {
        if (failure)
            *failure = e.Text();
        return false;
    }
    // A row that waited for its RowID is not stored yet: it stays unsaved, so that the next write
    // takes it along (and the pane's word that rows are not saved holds until it has).
    for (int i = 0; i < waiting.size(); ++i) {
        CSheetSource::AssignRowID(*waiting[i], ids[i]);
        waiting[i]->unsaved = true;
    }
    return true;
}

bool CUGSheet::WriteRows(const QVector<CSheetRow*>& rows, bool signature, bool whole)
{
    if (!m_pCurrent || !m_pDoc || !m_pCurrent->opened)
        return false;
    if (m_nHeldWrites > 0)
        return true;
    // Rows whose write failed before go along with every write: once the database can be
    // reached again (the connection is made anew), they are all stored.
    QVector<CSheetRow*> list = rows;
    const bool wasUnsaved = m_pCurrent->anyUnsaved;
    if (wasUnsaved) {
        const QSet<CSheetRow*> given(rows.cbegin(), rows.cend());
        for (const auto& r : m_pCurrent->AllRows())
            if (r->IsUnsaved() && r->IsDirty() && !given.contains(r.get()))
                list.append(r.get());
    }
    const QScopedValueRollback<bool> wholeWrite(m_bWholeWrite, whole);
    const bool writable = !IsReadOnly();
    if (!writable) {
        // A sheet another workstation took over keeps what was not stored, marked, and stores
        // nothing of it (a whole write's rows are its caller's).
        if (m_pCurrent->taken) {
            for (CSheetRow* r : list)
                if (!whole && r->IsDirty())
                    r->unsaved = true;
            return false;
        }
        // A read-only sheet stores nothing: what changed in its rows here (a check's marks) is
        // only shown, and it is nothing unsaved. A row whose write failed while the sheet was
        // writable stays unsaved.
        for (CSheetRow* r : list)
            if (!r->IsUnsaved())
                r->DropChanges();
        return true;
    }
    bool rowsDirty = false;
    for (CSheetRow* r : list)
        rowsDirty = rowsDirty || r->IsDirty();
    if (!rowsDirty && !signature)
        return true;
    // The program's claims stand before anything is written; a sheet found taken over meanwhile
    // is read-only from here on.
    CLocksSet::BeforeWrite(Db());
    if (m_pCurrent->taken)
        return false;
    QString failure;
    int failureCode = 0;
    // A whole write draws the RowIDs its new rows wait for in its own transaction, so that a
    // failed one gives them back with everything else; other writes draw them first.
    const QVector<CSheetRow*> waiting = whole ? RowsWaitingForIDs() : QVector<CSheetRow*>();
    bool ok = whole || DrawPendingRowIDs(&failure);
    const int sheetSum = GetSumType();
    CDbConnection& db = Db();
    QSet<const CSheetRow*> written;
    QVector<CSheetRow*> writtenList;
    double kanal = m_pCurrent->storedKanal, form = m_pCurrent->storedForm;
    bool totals = false;
    bool refused = false;
    const quint64 unconfirmedBefore = DbUnconfirmedCommit();
    try {
        CDbTransaction trans(db);
        // Nothing of it is stored once another workstation holds the sheet.
        if (!HeldInWrite(db)) {
            refused = true;
            throw CDbException(CDbException::ReadOnly, _str(61044));
        }
        for (CSheetRow* r : waiting)
            CSheetSource::AssignRowID(*r, CNumbersSet::DrawID(db, UID_ROWID, true));
        for (int i = 0; i < list.size(); ++i) {
            CSheetRow* r = list[i];
            if (m_pStoringRun && !m_pStoringRun->Storing(i, int(list.size())))
                throw CUserAbort();
            if (!r->IsDirty() || r->rowId <= 0)
                continue;
            try {
                CDbTransaction row(db);
                m_pCurrent->WriteRow(db, *r);
                row.Commit();
                written.insert(r);
                writtenList.append(r);
            } catch (const CDbException& e) {
                // A full disk can end the whole transaction, and a whole write is not stored in
                // part: then nothing of this write is stored and nothing more of it may run.
                if (whole || db.IsTransactionLost())
                    throw;
                r->unsaved = true;
                ok = false;
                failure = e.Text();
                failureCode = e.Code();
            }
        }
        // The totals of the rows the file holds once this transaction commits: a row whose
        // write failed counts as it was stored before, a row never stored not at all. Without a
        // sum type the totals are not the rows' and stay.
        if (sheetSum != 0)
            StoredTotals(written, {}, kanal, form);
        totals = sheetSum != 0 && (kanal != m_pCurrent->storedKanal || form != m_pCurrent->storedForm);
        if (signature)
            db.Execute(QStringLiteral("UPDATE Sheets SET qmKanal = ?, qmForm = ?, Signature = ? WHERE SheetID = ?"),
                       {kanal, form, int(m_pDoc->GetSignature()), m_pCurrent->sheetId});
        else if (totals)
            db.Execute(QStringLiteral("UPDATE Sheets SET qmKanal = ?, qmForm = ? WHERE SheetID = ?"),
                       {kanal, form, m_pCurrent->sheetId});
        trans.Commit();
    } catch (const CDbException& e) {
        // The server may yet tell that it stored them: what they were is kept until it does.
        const quint64 unconfirmed = DbUnconfirmedCommit();
        if (!whole && unconfirmed != unconfirmedBefore && unconfirmed != 0)
            KeepUnconfirmed(unconfirmed, writtenList, totals || signature, kanal, form);
        // Nothing of the transaction is stored: every row it was to write stays unsaved.
        for (CSheetRow* r : waiting)
            CSheetSource::AssignRowID(*r, 0);
        m_sUnsavedReason = e.Text();
        m_nUnsavedCode = e.Code();
        if (refused) {
            // The sheet is another workstation's now: told at once, and read-only.
            WriteRefused();
            return false;
        }
        for (CSheetRow* r : list)
            if (r->IsDirty())
                r->unsaved = true;
        m_pCurrent->anyUnsaved = true;
        // A whole write's rows are the caller's: it drops them and says so.
        if (!whole)
            ShowUnsaved();
        RedrawAll();
        return false;
    } catch (const CUserAbort&) {
        // The run stopped its write (the program's close): nothing of it is stored, and the run
        // puts its rows back.
        for (CSheetRow* r : waiting)
            CSheetSource::AssignRowID(*r, 0);
        return false;
    }
    for (CSheetRow* r : writtenList)
        r->Written();
    if (!ok) {
        m_pCurrent->anyUnsaved = true;
    } else if (wasUnsaved) {
        bool any = false;
        for (const auto& r : m_pCurrent->AllRows())
            any = any || r->IsUnsaved();
        m_pCurrent->anyUnsaved = any;
        // The last of them stored: the pane's word that rows are not saved yet holds no longer.
        if (!any)
            WithdrawError(QStringLiteral("60791"));
    }
    if (totals || signature)
        TotalsStored(kanal, form);
    if (!ok) {
        m_sUnsavedReason = failure;
        m_nUnsavedCode = failureCode;
        ShowUnsaved();
    }
    // The rows' marks follow (a row saved at last, or one that could not be).
    if (!ok || wasUnsaved)
        RedrawAll();
    return ok;
}

void CUGSheet::KeepUnconfirmed(quint64 commit, const QVector<CSheetRow*>& rows, bool totals, double kanal, double form)
{
    CUnconfirmedWrite w;
    w.commit = commit;
    w.sheetId = m_pCurrent->sheetId;
    w.totals = totals;
    w.kanal = kanal;
    w.form = form;
    for (const CSheetRow* r : rows) {
        CUnconfirmedRow u;
        u.rowId = r->rowId;
        for (int f = 0; f < SF_COUNT; ++f)
            if (r->changed & (quint64(1) << f))
                u.fields.append(qMakePair(f, r->fields.value(f)));
        u.pending = r->pending;
        u.isNew = r->isNew;
        w.rows.push_back(std::move(u));
    }
    m_unconfirmed.push_back(std::move(w));
    // Told inside the statement that learns it: the rows' marks only, no database work.
    DbSetCommitOutcomeHandler(this, [this](quint64 c, bool stored) { CommitOutcome(c, stored); });
}

void CUGSheet::CommitOutcome(quint64 commit, bool stored)
{
    for (auto it = m_unconfirmed.begin(); it != m_unconfirmed.end();) {
        if (it->commit != commit) {
            ++it;
            continue;
        }
        const CUnconfirmedWrite w = std::move(*it);
        it = m_unconfirmed.erase(it);
        CSheetSource* src = nullptr;
        for (const auto& candidate : m_sources)
            if (candidate->sheetId == w.sheetId && candidate->opened)
                src = candidate.get();
        if (!stored || !src)
            continue;   // not stored: the rows stay unsaved and are written again
        QHash<qint64, CSheetRow*> byId;
        for (const auto& r : src->AllRows())
            if (r->rowId > 0)
                byId.insert(r->rowId, r.get());
        for (const CUnconfirmedRow& u : w.rows) {
            CSheetRow* r = byId.value(u.rowId);
            if (!r)
                continue;
            // What changed since the write stays to be written.
            for (const auto& field : u.fields) {
                const quint64 bit = quint64(1) << field.first;
                if ((r->changed & bit) && r->fields.value(field.first) == field.second)
                    r->changed &= ~bit;
            }
            for (auto p = u.pending.cbegin(); p != u.pending.cend(); ++p)
                if (r->pending.contains(p.key()) && r->pending.value(p.key()) == p.value())
                    r->pending.remove(p.key());
            if (u.isNew)
                r->isNew = false;
            if (!r->IsDirty()) {
                r->Written();
            } else if (r->storedShare) {
                for (int i = 0; i < 4; ++i)
                    for (const auto& field : u.fields)
                        if (field.first == CSheetRow::kShareFields[i])
                            r->storedShare[i] = field.second;
            }
        }
        if (w.totals) {
            src->storedKanal = w.kanal;
            src->storedForm = w.form;
        }
        bool any = false;
        for (const auto& r : src->AllRows())
            any = any || r->IsUnsaved();
        src->anyUnsaved = any;
        if (src == m_pCurrent) {
            if (!any)
                WithdrawError(QStringLiteral("60791"));
            RedrawAll();
        }
    }
    if (m_unconfirmed.empty())
        DbSetCommitOutcomeHandler(this, {});
}

bool CUGSheet::HeldInWrite(CDbConnection& db) const
{
    return m_pCurrent && CLocksSet::HeldInWrite(db, m_pCurrent->sheetId);
}

void CUGSheet::WriteRefused()
{
    // The windows showing the sheet hear of it (this one among them); one whose lock was not
    // this set's turns read-only all the same.
    CLocksSet::TellLost();
    SheetTakenOver();
}

void CUGSheet::SheetTakenOver()
{
    if (!m_pCurrent || m_pCurrent->taken)
        return;
    m_pCurrent->taken = true;
    m_bReadOnly = true;
    m_nReadOnlySheet = m_pCurrent->sheetId;
    m_sUnsavedReason = _str(61044);
    QString title;
    for (const CGridTab& t : GetTabs())
        if (t.id == m_pCurrent->tabId)
            title = t.title;
    // An edit open in it cannot be stored: it ends, and what it held is named with its row.
    const bool editing = IsEditing();
    const long editRow = EditRow();
    const int editCol = EditCol();
    const QString editText = EditText();
    if (editing)
        CancelEdit();
    // What was changed and not stored stays, marked; a write stored whole or not at all puts
    // its own rows back and says so, so only the rows that failed before are named then.
    QStringList lines;
    bool any = false;
    const auto& all = m_pCurrent->AllRows();
    for (size_t i = 0; i < all.size(); ++i) {
        CSheetRow& r = *all[i];
        if (!m_bWholeWrite && r.IsDirty())
            r.unsaved = true;
        const bool typed = editing && RowAt(editRow) == &r;
        if (!r.IsUnsaved() && !typed)
            continue;
        any = any || r.IsUnsaved();
        QString line = QStringLiteral("%1 %2").arg(i + 1).arg(CSheetSource::FieldText(r, SF_LABEL)).trimmed();
        if (typed)
            line += QStringLiteral(" (%1: %2)").arg(m_columns[editCol].name, editText);
        lines << line;
    }
    if (editing && m_pCurrent->IsEmptyRow(editRow))
        lines << QStringLiteral("%1 (%2: %3)").arg(m_pCurrent->ShownCount() + 1).arg(m_columns[editCol].name, editText);
    m_pCurrent->anyUnsaved = any;
    // The pane's word that the rows are written with the next change holds no longer.
    WithdrawError(QStringLiteral("60791"));
    if (!lines.isEmpty()) {
        const int kNamed = 20;
        QStringList named = lines.mid(0, kNamed);
        if (lines.size() > kNamed)
            named << FormatStr(61041, lines.size() - kNamed);
        ReportError(SheetText(61040, title, named.join(QLatin1Char('\n'))));
    }
    RedrawAll();
    // The window shows the sheet read-only: its fields, its status and the lock.
    FireHint(HINT_SHEET_STATUS, this);
}

void CUGSheet::TotalsStored(double kanal, double form)
{
    m_pCurrent->storedKanal = kanal;
    m_pCurrent->storedForm = form;
    try {
        if (m_pSheets && m_pSheets->m_SheetID == m_pCurrent->sheetId)
            m_pSheets->RefreshCurrent();
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    // The sheet's header shows the totals as stored.
    FireHint(HINT_ROW_CHANGED, this);
}

QString CUGSheet::UnsavedText() const
{
    if (!m_pCurrent || !m_pCurrent->anyUnsaved)
        return QString();
    long count = 0;
    for (const auto& r : m_pCurrent->AllRows())
        if (r->IsUnsaved())
            ++count;
    // Rows of a sheet another workstation took over are never written again from here.
    const UINT id = m_pCurrent->taken ? 61223 : 60791;
    return count == 0 ? QString() : SheetText(id, QString::number(count), m_sUnsavedReason);
}

bool CUGSheet::ShowUnsaved()
{
    // The rows of an import under way are stored together at its end, or dropped.
    if (m_nHeldWrites > 0)
        return false;
    const QString text = UnsavedText();
    if (text.isEmpty())
        return false;
    // A sheet another workstation took over: the pane keeps what the takeover said of its rows
    // (61040), which holds until the sheet is shown again.
    if (m_pCurrent->taken)
        return true;
    // One entry however often a row is left while the rows wait.
    ReportError(text, QStringLiteral("60791"));
    return true;
}

void CUGSheet::RepairTotals()
{
    // A sheet is shown with the totals its stored rows give: totals that a fault left above or
    // below them are written again. Read-only sheets stay as stored.
    const int sheetSum = GetSumType();
    if (!m_pCurrent || !m_pSheets || sheetSum == 0 || IsReadOnly())
        return;
    double kanal = 0, form = 0;
    StoredTotals({}, {}, kanal, form);
    // Totals written by other programs may differ in the last places only.
    const auto same = [](double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)); };
    if (same(kanal, m_pCurrent->storedKanal) && same(form, m_pCurrent->storedForm))
        return;
    bool refused = false;
    try {
        CDbConnection& db = Db();
        CLocksSet::BeforeWrite(db);
        CDbTransaction trans(db);
        refused = m_pCurrent->taken || !HeldInWrite(db);
        if (!refused) {
            db.Execute(QStringLiteral("UPDATE Sheets SET qmKanal = ?, qmForm = ? WHERE SheetID = ?"),
                       {kanal, form, m_pCurrent->sheetId});
            trans.Commit();
        }
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return;
    }
    if (refused) {
        WriteRefused();
        return;
    }
    TotalsStored(kanal, form);
}

namespace {

// The rule of the sheet's totals for one row: a part row measured under the sheet's sum type adds
// its area as the row holds it (six decimals); sum types 1 and 7 by billing type (1 ducts,
// 2 fittings).
void ShareOf(const QVariant& part, const QVariant& sumType, const QVariant& area, const QVariant& billing, int sheetSum,
             double& kanal, double& form)
{
    kanal = form = 0;
    if (part.toLongLong() <= 0)
        return;
    int rowSum = sumType.isNull() ? -1 : sumType.toInt();
    if (rowSum < 0)
        rowSum = sheetSum;
    if (rowSum != sheetSum)
        return;
    if (area.isNull() || (area.typeId() == QMetaType::QString && area.toString().trimmed().isEmpty()))
        return;
    const double a = std::round(area.toDouble() * 1e6) / 1e6;
    if (rowSum == 1 || rowSum == 7) {
        const int type = billing.toInt();
        if (type == 1)
            kanal = a;
        else if (type == 2)
            form = a;
    } else {
        kanal = a;
    }
}

} // namespace

void CUGSheet::CurrentShare(CSheetRow& row, int sheetSum, double& kanal, double& form)
{
    if (row.totalsSumType != sheetSum) {
        ShareOf(row.fields[SF_TEILEID], row.fields[SF_SUMTYPE], row.fields[SF_AREA], row.fields[SF_ABRECHTYP], sheetSum,
                row.kanal, row.form);
        row.totalsSumType = sheetSum;
    }
    kanal = row.kanal;
    form = row.form;
}

void CUGSheet::StoredShare(CSheetRow& row, int sheetSum, double& kanal, double& form)
{
    if (row.isNew) {
        kanal = form = 0;
        return;
    }
    if (row.storedShare) {
        ShareOf(row.storedShare[0], row.storedShare[1], row.storedShare[2], row.storedShare[3], sheetSum, kanal, form);
        return;
    }
    CurrentShare(row, sheetSum, kanal, form);
}

void CUGSheet::StoredTotals(const QSet<const CSheetRow*>& written, const QSet<const CSheetRow*>& gone, double& kanal,
                            double& form)
{
    kanal = form = 0;
    if (!m_pCurrent)
        return;
    const int sheetSum = GetSumType();
    // Summed in millionths, as the rows hold their areas: the totals are the rows' sums to the
    // last place, however many rows there are (a sum of doubles drifts by a cent over 100,000).
    qint64 kanalMicro = 0, formMicro = 0;
    for (const auto& r : m_pCurrent->AllRows()) {
        if (gone.contains(r.get()))
            continue;
        double k = 0, f = 0;
        if (written.contains(r.get()))
            CurrentShare(*r, sheetSum, k, f);
        else
            StoredShare(*r, sheetSum, k, f);
        kanalMicro += std::llround(k * 1e6);
        formMicro += std::llround(f * 1e6);
    }
    kanal = double(kanalMicro) / 1e6;
    form = double(formMicro) / 1e6;
}

void CUGSheet::UpdateSumArea(long, bool)
{
    // The totals are worked out from the rows whenever they are written.
}

// --- update hints ------------------------------------------------------------------------------

void CUGSheet::OnDocumentHint(int hint, void* object)
{
    switch (hint) {
    case HINT_REFORMAT_SHEETS:
        ReformatSheets();
        break;
    case HINT_REDRAW_ALL:
        RedrawAll();
        ForwardHint(HINT_REDRAW_ALL);
        break;
    case HINT_PRESSURE_CLASS: {
        auto* sheets = object ? static_cast<CSheetsSet*>(object) : m_pSheets;
        ApplyRules(sheets && HasRules(sheets->m_DruckStufeID));
        break;
    }
    case HINT_GOTO_COLUMN:
        if (auto* view = static_cast<CHotFieldView*>(object)) {
            QString field = view->GetHotField();
            GotoColumn(field);
        }
        break;
    case HINT_MATERIAL:
        UpdateMaterial(true);
        break;
    case HINT_NEW_SHEET:
        AppendSheet(m_pSheets && HasRules(m_pSheets->m_DruckStufeID), true);
        break;
    case HINT_SHEET_TABS:
        RefreshTabs();
        break;
    case HINT_COLORS:
        ApplyColors();
        ForwardHint(HINT_COLORS);
        break;
    case HINT_DELETE_SHEET:
        DeleteCurrentSheet();
        break;
    case HINT_RECALC_SHEET:
    case HINT_PRICES_CHANGED:
        RecalcSheet();
        break;
    case HINT_ADD_FROM_CATALOG:
        if (CCatalogView* bar = object ? static_cast<CCatalogView*>(object) : Bar())
            AddFromCatalog(bar->GetSelectedListID(), int(bar->GetSelectedItemData()));
        break;
    case HINT_SAVE_CHANGES:
        SaveChanges();
        break;
    case HINT_SHEET_STATUS:
        RefreshReadOnly();
        RedrawAll();
        break;
    case HINT_GUIDE_VANE_NORM:
    case HINT_SYNC_CATALOG:
        SyncCatalog();
        break;
    case HINT_LEAVE_ROW:
        if (m_pCurrent && GetCurrentRow() != 0) {
            MoveQuietly(GetCurrentCol(), 0);
        } else {
            LeaveRowQuietly();
        }
        WriteAllRows();
        WriteUnsavedSheets();
        break;
    default:
        break;
    }
}

// --- the command map ---------------------------------------------------------------------------

void CUGSheet::RegisterCommands()
{
    auto state = [](CCmdUI* ui, const CCmdState& s) {
        ui->Enable(s.enabled);
        if (s.checked >= 0)
            ui->SetCheck(s.checked);
    };
    OnCommand(ID_SHEET_IMPORT, [this] { OnSheetImport(); });
    OnUpdate(ID_SHEET_IMPORT, [this, state](CCmdUI* ui) { state(ui, OnUpdateSheetImport()); });
    OnCommand(ID_SHEET_EXPORT, [this] { OnSheetExport(); });
    OnUpdate(ID_SHEET_EXPORT, [this, state](CCmdUI* ui) { state(ui, OnUpdateSheetExport()); });
    OnCommand(ID_EDIT_RENUM, [this] { OnEditRenum(); });
    OnUpdate(ID_EDIT_RENUM, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditRenum()); });
    OnCommand(ID_EDIT_INSERT_ROW, [this] { OnEditInsertRow(); });
    OnUpdate(ID_EDIT_INSERT_ROW, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditInsertRow()); });
    OnCommand(ID_DELETE_ROWS, [this] { OnDeleteRows(); });
    OnUpdate(ID_DELETE_ROWS, [this, state](CCmdUI* ui) { state(ui, OnUpdateDeleteRows()); });
    OnCommand(ID_EDIT_COPY, [this] { OnEditCopy(); });
    OnUpdate(ID_EDIT_COPY, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditCopy()); });
    OnCommand(ID_EDIT_CUT, [this] { OnEditCut(); });
    OnUpdate(ID_EDIT_CUT, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditCut()); });
    OnCommand(ID_EDIT_PASTE, [this] { OnEditPaste(); });
    OnUpdate(ID_EDIT_PASTE, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditPaste()); });
    OnCommand(ID_EDIT_SELECT_ALL, [this] { OnEditSelectAll(); });
    OnUpdate(ID_EDIT_SELECT_ALL, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditSelectAll()); });
    OnCommand(ID_EDIT_RECALC, [this] { OnEditRecalc(); });
    OnUpdate(ID_EDIT_RECALC, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditRecalc()); });
    OnCommand(ID_EDIT_CHECKALL, [this] { OnEditCheckall(); });
    OnUpdate(ID_EDIT_CHECKALL, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditCheckall()); });
    OnCommand(ID_EDIT_FIND_ERRORS, [this] { OnEditFindErrors(); });
    OnUpdate(ID_EDIT_FIND_ERRORS, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditFindErrors()); });
    OnCommand(ID_FIND_NEXT_ERROR, [this] { OnFindNextError(); });
    OnCommandRange(ID_SORT_ENTRY_ORDER, ID_SORT_UNIT_AREA, [this](UINT id) { OnSort(id); });
    OnUpdateRange(ID_SORT_ENTRY_ORDER, ID_SORT_UNIT_AREA, [this, state](CCmdUI* ui) { state(ui, OnUpdateSort(ui->m_nID)); });
    OnCommandRange(ID_FILTER_NONE, ID_FILTER_LAST, [this](UINT id) { OnFilter(id); });
    OnUpdateRange(ID_FILTER_NONE, ID_FILTER_LAST, [this, state](CCmdUI* ui) { state(ui, OnUpdateFilter(ui->m_nID)); });
    OnCommand(ID_EDIT_FIND, [this] { OnEditFind(); });
    OnUpdate(ID_EDIT_FIND, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditFind()); });
    OnCommand(ID_SEARCH_REPLACE, [this] { OnSearchReplace(); });
    OnUpdate(ID_SEARCH_REPLACE, [this, state](CCmdUI* ui) { state(ui, OnUpdateSearchReplace()); });
    OnCommand(ID_EDIT_GOTO, [this] { OnEditGoto(); });
    OnUpdate(ID_EDIT_GOTO, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditGoto()); });
    OnCommand(ID_EDIT_GOTO_ROW, [this] { OnEditGotoRow(); });
    OnUpdate(ID_EDIT_GOTO_ROW, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditGotoRow()); });
    OnCommand(ID_EDIT_SET_VALUE, [this] { OnEditSetValue(); });
    OnUpdate(ID_EDIT_SET_VALUE, [this, state](CCmdUI* ui) { state(ui, OnUpdateEditSetValue()); });
    OnCommand(ID_GENERATE_PARTS, [this] { OnGenerateParts(); });
    OnUpdate(ID_GENERATE_PARTS, [this, state](CCmdUI* ui) { state(ui, OnUpdateGenerateParts()); });
    for (UINT id : {ID_PREVIEW_LABELS, ID_PREVIEW_SHOP, ID_PRINT_SHOP, ID_PRINT_LABELS})
        OnUpdate(id, [this, state](CCmdUI* ui) { state(ui, OnUpdatePrintShop()); });
}

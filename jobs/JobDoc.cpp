// The job document.
#include "jobs/JobDoc.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "host/HostApp.h"
#include "catalog/Catalog.h"
#include "jobs/JobsSets.h"
#include "jobs/LocksSet.h"
#include "jobs/RemoteData.h"
#include "jobs/SheetTexts.h"
#include "jobs/UGSheet.h"
#include "platform/UserInterface.h"
#include "platform/PathHelpers.h"
#include "platform/db/DbLockWait.h"

#include <QSet>

namespace {

// The set is built on first use, so it exists whenever the first document registers. The
// constructor enters a document and the destructor removes it; the set holds addresses and owns
// nothing.
QSet<const CJobDoc*>& LiveDocuments()
{
    static QSet<const CJobDoc*> docs;
    return docs;
}

} // namespace

// Only the address is looked up and doc is not dereferenced, so the pointer of a document already
// destroyed may be passed; null gives false.
bool IsLiveJobDocument(const CJobDoc* doc)
{
    return doc && LiveDocuments().contains(doc);
}

namespace {

// A sheet another workstation took over: the job window that shows it turns read-only at once.
void SheetLostInDocuments(const QString& where, int sheetId)
{
    // The loop runs over a copy, because a sheet's reaction can lead to documents being opened or
    // destroyed. The test inside the loop skips those that went meanwhile.
    const QSet<const CJobDoc*> docs = LiveDocuments();
    for (const CJobDoc* d : docs) {
        if (!IsLiveJobDocument(d))
            continue;
        // The sheet id alone does not decide: the place of the locks must match too, since the
        // same id can occur in another database.
        CSheetsSet* sheets = d->GetSheetsSet();
        CUGSheet* sheet = d->GetCurrentSheet();
        if (sheets && sheet && sheets->HeldSheet() == sheetId && sheets->Locks().Where() == where)
            sheet->SheetTakenOver();
    }
}

} // namespace

CJobDoc::CJobDoc()
{
    LiveDocuments().insert(this);
    // The static initialiser runs once, so the first document registers the handler for all. The
    // handler is a free function that looks up the live documents at each call, so it does not
    // depend on that first document staying alive.
    static const bool heard = (CLocksSet::SetLostHandler(&SheetLostInDocuments), true);
    Q_UNUSED(heard);
}

// The document leaves the live set first, so that nothing finds it while it is taken apart. The
// sheet goes before the sets because it was built on this document, and the sheets set goes before
// the jobs set that opened it.
CJobDoc::~CJobDoc()
{
    LiveDocuments().remove(this);
    m_pSheet.reset();
    if (m_pSheets)
        m_pSheets->Close();
    m_pSheets.reset();
    m_pJobs.reset();
}

namespace {
// Not owned. While set, it takes the place of the application's current document in GetDocument.
CJobDoc* g_pCurrentOverride = nullptr;
}

void CJobDoc::SetCurrentDocument(CJobDoc* doc)
{
    g_pCurrentOverride = doc;
}

// An override whose document is gone gives null and does not fall back to the application's
// document. Without an override, a current document of another type gives null through the cast.
CJobDoc* CJobDoc::GetDocument()
{
    if (g_pCurrentOverride)
        return IsLiveJobDocument(g_pCurrentOverride) ? g_pCurrentOverride : nullptr;
    CHostApp* app = CHostApp::Get();
    return app ? dynamic_cast<CJobDoc*>(app->GetCurrentDocument()) : nullptr;
}

void CJobDoc::ReportDbError(const QString& text)
{
    ReportError(text);
}

// --- opening -----------------------------------------------------------------------------------

bool CJobDoc::OnOpenDocument(const QString& text)
{
    QString job = GetFileNamePart(text);
    QString sheet;
    // "A100::Duct 2" has its separator at 4: the sheet is taken from position 6, "Duct 2", and the
    // job is cut to "A100". The sheet must be read before the cut. A text that begins with "::" is
    // not split.
    const int sep = int(job.indexOf(QLatin1String("::")));
    if (sep > 0) {
        sheet = job.mid(sep + 2);
        job.truncate(sep);
    }
    return OpenJob(job, sheet);
}

bool CJobDoc::OpenJob(const QString& jobTitle, const QString& sheetTitle)
{
    // The title goes in twice: for the hook and the empty test, and as the value bound to the
    // filter.
    return OpenJobWhere(jobTitle, TitleIs(QStringLiteral("Job_Title")), jobTitle, sheetTitle, 0);
}

// The record is found by its id; the title is read first because OpenJobWhere hands it to the hook
// and refuses an empty one. The connection opened here stays open for the document's later work.
bool CJobDoc::OpenJob(int jobID, int sheetID)
{
    QString title;
    try {
        if (!m_db.IsOpen())
            OpenJobsDatabase(m_db);
        title = m_db.SelectValue(QStringLiteral("SELECT Job_Title FROM Jobs WHERE JobID = ?"), {jobID}).toString();
    } catch (const CDbException& e) {
        ReportDbError(e.Text());
        return false;
    }
    return OpenJobWhere(title, QStringLiteral("JobID = ?"), jobID, QString(), sheetID);
}

bool CJobDoc::OpenJobWhere(const QString& jobTitle, const QString& filter, const QVariant& key, const QString& sheetTitle,
                           int sheetID)
{
    // The byte array is a named variable so that the pointer given to the hook stays valid during
    // the call. The hook runs before the title is tested, so it also hears of openings that then
    // fail.
    const QByteArray titleText = jobTitle.toUtf8();
    SheetHook(QStringLiteral("OpenDocument"), 0, const_cast<char*>(titleText.constData()));
    if (jobTitle.trimmed().isEmpty())
        return false;
    try {
        CWaitCursor wait;
        if (!m_db.IsOpen())
            OpenJobsDatabase(m_db);
        // The document may already hold a set from an earlier opening. It is closed first, because
        // filter and parameters take effect when the set is opened.
        if (!m_pJobs)
            m_pJobs = std::make_unique<CJobsSet>(&m_db);
        else if (m_pJobs->IsOpen())
            m_pJobs->Close();
        m_pJobs->m_strFilter = filter;
        m_pJobs->m_params = {key};
        m_pJobs->Open();
        if (m_pJobs->IsEOF())
            return false;
        // A job without a known measurement scheme takes the catalogue's default.
        if (m_pJobs->m_AufmassID < 0 || ResolveID(QStringLiteral("Aufmass"), m_pJobs->m_AufmassID) == QLatin1String("?")) {
            // This try stands on its own so that a failed update is only reported and the job
            // still opens, with the scheme it has.
            try {
                m_db.Execute(QStringLiteral("UPDATE Jobs SET AufmassID = ? WHERE JobID = ?"),
                             {int(GetCatalog().GetDefaultID(QStringLiteral("Vorgabe_Aufmass"))), m_pJobs->m_JobID});
                // The update went past the recordset, so the record is read again; GetAufmassID
                // would otherwise return the old scheme.
                m_pJobs->RefreshCurrent();
            } catch (const CDbException& e) {
                ReportDbError(e.Text());
            }
        }
        if (!OpenSheetsOf(sheetTitle, sheetID))
            return false;
    } catch (const CDbException& e) {
        ReportDbError(e.Text());
        return false;
    }
    TakeJob();
    return true;
}

// Leaves the sheets set on the sheet to show. The title is tried before the id, and when neither
// finds a sheet the last one is taken, so an unknown sheet does not stop the job from opening.
bool CJobDoc::OpenSheetsOf(const QString& sheetTitle, int sheetID)
{
    m_pSheets.reset(m_pJobs->OpenSheets());
    if (!m_pSheets)
        return false;
    // A job always shows a sheet, so an empty one gets its first here. Requery and MoveLast then
    // place the set on the stored row.
    if (m_pSheets->GetRecordCount() == 0) {
        m_pSheets->AddNew(m_pJobs.get(), true);
        m_pSheets->Update(m_pJobs.get());
        m_pSheets->Requery();
        m_pSheets->MoveLast();
        return true;
    }
    if (!sheetTitle.isEmpty() && m_pSheets->FindFirst(TitleIs(QStringLiteral("Sheet_Title")), {sheetTitle}))
        return true;
    if (sheetID > 0 && m_pSheets->FindFirst(QStringLiteral("SheetID = ?"), {sheetID}))
        return true;
    m_pSheets->MoveLast();
    return true;
}

// Needs both sets open and placed: SetTitle does nothing without the sheets set, and CreateSheet
// builds on the current job and sheet. It therefore comes last in every way of opening.
void CJobDoc::TakeJob()
{
    m_nJobID = m_pJobs->m_JobID;
    m_sJobTitle = m_pJobs->m_Job_Title;
    SetPathName(m_sJobTitle);
    SetTitle(m_sJobTitle);
    CreateSheet();
}

// A database error is reported and goes no further, so the hint that caused the refresh still
// reaches the views.
void CJobDoc::RefreshSheetRecord()
{
    if (!m_pSheets)
        return;
    try {
        m_pSheets->RefreshCurrent();
    } catch (const CDbException& e) {
        ReportDbError(e.Text());
    }
}

// The rules are set between construction and OnInitialUpdate, so the catalogue already follows
// this sheet's classes when the sheet first fills itself. An older sheet object is replaced here.
void CJobDoc::CreateSheet()
{
    m_pSheet = std::make_unique<CUGSheet>(this);
    ApplyRules(m_pSheets.get());
    m_pSheet->OnInitialUpdate();
}

bool CJobDoc::OnNewDocument()
{
    QString title;
    if (!GetUI()->InputText(_str(1124), _str(1123), title, QStringLiteral("\\/*?!\"'."), QStringLiteral("Dialogs/New_Job")))
        return false;
    if (!CJobsSet::IsValidTitle(title)) {
        Ask(SheetText(60137, title), 1124, MB_ICONERROR);
        return false;
    }
    try {
        if (!m_db.IsOpen())
            OpenJobsDatabase(m_db);
        // A title that exists already opens that job instead of making a second one. If its
        // document is open already, nothing is opened and the result is false.
        CJobsSet probe(&m_db);
        if (probe.FindJob(title)) {
            CHostApp* app = CHostApp::Get();
            if (app && app->IsDocumentOpen(title))
                return false;
            return OpenJob(title);
        }
    } catch (const CDbException& e) {
        ReportDbError(e.Text());
        return false;
    }
    try {
        // The job and its first sheet are stored together: an exception before Commit leaves the
        // block without committing, so no job without a sheet remains from it.
        CDbTransaction trans(m_db);
        m_pJobs = std::make_unique<CJobsSet>(&m_db);
        // The set is filtered to the new title, so that the Requery after the insert finds the new
        // row and the sheets are opened for the stored job.
        m_pJobs->m_strFilter = TitleIs(QStringLiteral("Job_Title"));
        m_pJobs->m_params = {title};
        m_pJobs->Open();
        m_pJobs->AddNew();
        m_pJobs->m_Job_Title = title;
        m_pJobs->Update();
        m_pJobs->Requery();
        m_pJobs->MoveLast();
        m_pSheets.reset(m_pJobs->OpenSheets());
        if (!m_pSheets)
            return false;
        m_pSheets->AddNew(m_pJobs.get(), true);
        m_pSheets->Update(m_pJobs.get());
        trans.Commit();
        m_pSheets->Requery();
        m_pSheets->MoveLast();
    } catch (const CDbException& e) {
        ReportDbError(e.Text());
        // The sets may stand on rows that were never committed, so both are dropped, the sheets
        // set before the jobs set that opened it.
        m_pSheets.reset();
        m_pJobs.reset();
        return false;
    }
    TakeJob();
    return true;
}

// --- closing -----------------------------------------------------------------------------------

void CJobDoc::OnCloseDocument()
{
    // Closing sends hints and can show a message, either of which may lead back here; the flag
    // lets the first call finish alone.
    if (m_bClosing)
        return;
    // A whole-sheet operation is running: the close waits until it has ended.
    if (m_pSheet && m_pSheet->IsBusy()) {
        m_bClosePending = true;
        return;
    }
    m_bClosing = true;
    m_bClosePending = false;
    // The rows, the totals and the release of the sheet's lock wait their full time for another
    // program's lock, even after a wait ran out: nothing is left unsaved for a short wait.
    const CDbLockWaitFull wait;
    // The edited row is left first, so that its values are stored before SumTotals reads the
    // sheets from the database.
    if (m_pSheet)
        TakeHint([&] { m_pSheet->OnDocumentHint(HINT_LEAVE_ROW, nullptr); });
    // Stale sheets are not visited while closing; one of them is enough to store both job totals
    // as -1.
    SumTotals(false);
    SheetHook(QStringLiteral("DocumentClosed"), 0, m_pJobs.get());
    if (g_bRemoteData && m_pJobs)
        CallCloseRemoteData(int(m_nJobID));
    // Asked only now, after the row was left and SumTotals has run, while the sheet object still
    // exists to name its rows.
    if (m_pSheet) {
        const QStringList unsaved = m_pSheet->UnsavedRows();
        if (!unsaved.isEmpty())
            Ask(SheetText(60134, m_sJobTitle, unsaved.join(QLatin1Char('\n'))), 1147, MB_ICONWARNING);
    }
    // The views let go of the sheet before it goes: a window closed with the program still draws
    // its grid while it hides.
    CDocument::UpdateAllViews(nullptr, HINT_LEAVE_ROW, nullptr);
    // The sheet goes before its set is closed, as its work refers to that set. The jobs set stays
    // until the destructor.
    m_pSheet.reset();
    if (m_pSheets)
        m_pSheets->Close();
    CDocument::OnCloseDocument();
}

// The close goes through the first frame found, as if the user had closed the window. The loop
// ends right after it, because the close can change the list of views or end the document. Without
// a frame the document is closed directly.
void CJobDoc::CloseDocument()
{
    for (CView* v : GetViews())
        if (CMDIChildFrame* f = v->GetParentFrame()) {
            f->close();
            return;
        }
    OnCloseDocument();
}

// --- titles and state --------------------------------------------------------------------------

void CJobDoc::SetTitle(const QString& title)
{
    // Without sheets no job is open, so neither the title nor the recent list is touched.
    if (!m_pSheets)
        return;
    if (CHostApp* app = CHostApp::Get())
        app->AddToRecentFileList(title);
    CDocument::SetTitle(title);
}

// 0 stands for no current job record, whether the set does not exist, is closed or stands on no
// row. GetSignature follows the same rule.
int CJobDoc::GetAufmassID() const
{
    return m_pJobs && m_pJobs->IsOpen() && m_pJobs->GetAbsolutePosition() >= 0 ? m_pJobs->m_AufmassID : 0;
}

long CJobDoc::GetSignature() const
{
    return m_pJobs && m_pJobs->IsOpen() && m_pJobs->GetAbsolutePosition() >= 0 ? m_pJobs->m_Signature : 0;
}

QString CJobDoc::GetSheetTitle() const
{
    return m_pSheets ? m_pSheets->m_Sheet_Title : QString();
}

unsigned CJobDoc::GetSheetStatus() const
{
    return m_pSheets ? unsigned(m_pSheets->m_Stat) : 0;
}

// --- sheets and totals -------------------------------------------------------------------------

bool CJobDoc::GotoSheet(const QString& title)
{
    if (!m_pSheet)
        return false;
    // Pending edits are saved while the set still stands on the old sheet; GotoSheet then moves
    // on.
    UpdateAllViews(nullptr, HINT_SAVE_CHANGES);
    return m_pSheet->GotoSheet(title);
}

bool CJobDoc::GotoSheet(int sheetID)
{
    if (!m_pSheet)
        return false;
    UpdateAllViews(nullptr, HINT_SAVE_CHANGES);
    return m_pSheet->GotoSheetID(sheetID);
}

bool CJobDoc::AppendSheet(const QString& title)
{
    if (!m_pJobs || !m_pSheets)
        return false;
    try {
        m_pSheets->AddNew(m_pJobs.get(), true);
        // The title is set after AddNew because AddNew starts the new record; an empty title keeps
        // the one the record has by then.
        if (!title.isEmpty())
            m_pSheets->m_Sheet_Title = title;
        m_pSheets->Update(m_pJobs.get());
        m_pSheets->Requery();
        m_pSheets->MoveLast();
    } catch (const CDbException& e) {
        // The error can come from Update, with the record still in edit, or from Requery after it,
        // when there is nothing left to cancel.
        if (m_pSheets->GetEditMode() != CDbRecordset::dbEditNone)
            m_pSheets->CancelUpdate();
        Ask(e.Text(), 1147, MB_ICONERROR);
        return false;
    }
    // The sheet shows the new sheet at once, so that the set and the shown sheet agree (the
    // job view's HINT_NEW_SHEET then finds its tab there).
    if (m_pSheet)
        m_pSheet->OnDocumentHint(HINT_NEW_SHEET, m_pSheets.get());
    return true;
}

bool CJobDoc::ReloadSheets()
{
    if (!m_pJobs || !m_pSheets)
        return false;
    try {
        // Reads the sheets table again and stands on its last sheet. On an error the sheet and the
        // views get no hint and go on showing what they had.
        m_pSheets->Requery();
        m_pSheets->MoveLast();
    } catch (const CDbException& e) {
        ReportDbError(e.Text());
        return false;
    }
    // As for a sheet added here: the sheet shows the new one first, then the views follow.
    if (m_pSheet)
        m_pSheet->OnDocumentHint(HINT_NEW_SHEET, m_pSheets.get());
    UpdateAllViews(nullptr, HINT_NEW_SHEET, m_pSheets.get());
    return true;
}

// Adds up the stored totals of the job's sheets and writes them to the job. A sheet is current
// when its signature equals the job's. With visitStale the others are recalculated by showing
// them; without it, one stale sheet makes both totals -1.
void CJobDoc::SumTotals(bool visitStale)
{
    if (!m_pJobs || !m_pSheets || !m_pSheets->IsOpen())
        return;
    if (GetCatalog().GetSumType(GetAufmassID()) == 0)
        return;
    // The sums are read with SQL from the table, so unsaved changes must be written first.
    UpdateAllViews(nullptr, HINT_SAVE_CHANGES);
    double kanal = 0, form = 0;
    const long signature = GetSignature();
    try {
        const CDbRows sheets = SheetTotals();
        int last = 0;
        for (int i = 0; i < sheets.Count(); ++i) {
            const int id = sheets.Value(i, 0).toInt();
            last = id;
            long sheetSignature = long(sheets.Value(i, 1).toLongLong());
            double k = sheets.Value(i, 2).toDouble();
            double f = sheets.Value(i, 3).toDouble();
            if (sheetSignature != signature && visitStale && m_pSheet) {
                // A stale sheet is recalculated when the sheet shows it; the one shown already
                // is recalculated where it stands.
                if (m_pSheet->GetCurrentSheetID() == id)
                    m_pSheet->RecalcSheet();
                else
                    m_pSheet->SetCurrentSheet(id);
                // The recalculated values have to reach the table before the row is read again;
                // its signature then decides whether the sheet counts as current.
                UpdateAllViews(nullptr, HINT_SAVE_CHANGES);
                const CDbRows again = m_db.Select(QStringLiteral("SELECT Signature, qmKanal, qmForm FROM Sheets WHERE SheetID = ?"), {id});
                if (!again.IsEmpty()) {
                    sheetSignature = long(again.Value(0, 0).toLongLong());
                    k = again.Value(0, 1).toDouble();
                    f = again.Value(0, 2).toDouble();
                }
            }
            // With the job's signature 7, a sheet with signature 7 and totals 10.5 and 2 gives
            // 10.5 and 2; a next sheet with signature 6 sets both to -1 and ends the loop.
            if (!AddSheetTotals(sheetSignature == signature, k, f, kanal, form))
                break;
        }
        // The visits moved the shown sheet about, so the run ends on a fixed one: the last sheet
        // reached, also when none was stale.
        if (visitStale && m_pSheet && last != 0)
            m_pSheet->SetCurrentSheet(last);
    } catch (const CDbException& e) {
        ReportDbError(e.Text());
        // After an error the partial sums are worthless; -1 is still passed to SetTotals, so that
        // an old total does not stay as if it were valid.
        kanal = form = -1;
    }
    SetTotals(kanal, form);
}

// The callers read the columns by index: 0 the id, 1 the signature, 2 and 3 the two totals, so the
// order in the SELECT must stay. Errors reach the caller.
CDbRows CJobDoc::SheetTotals()
{
    return m_db.Select(QStringLiteral("SELECT SheetID, Signature, qmKanal, qmForm FROM Sheets WHERE JobID = ? ORDER BY SheetID"),
                       {int(m_nJobID)});
}

// -1 marks a total as unknown. A sheet that is not current sets both and returns false, which
// tells the caller to stop. A total below 0 stays at -1, whatever is added: 5 and 2.5 give 7.5, -1
// and 2.5 give -1.
bool CJobDoc::AddSheetTotals(bool current, double sheetFirst, double sheetSecond, double& first, double& second)
{
    if (!current) {
        first = second = -1;
        return false;
    }
    first = first >= 0 ? first + sheetFirst : -1;
    second = second >= 0 ? second + sheetSecond : -1;
    return true;
}

// The reading counterpart of SumTotals: it saves, recalculates and writes nothing. true means that
// the job has a sum type; the totals may still be -1. A CDbException reaches the caller.
bool CJobDoc::StoredTotals(double& first, double& second)
{
    if (!m_pJobs || GetCatalog().GetSumType(GetAufmassID()) == 0)
        return false;
    first = second = 0;
    const long signature = GetSignature();
    const CDbRows sheets = SheetTotals();
    for (int i = 0; i < sheets.Count(); ++i)
        if (!AddSheetTotals(long(sheets.Value(i, 1).toLongLong()) == signature, sheets.Value(i, 2).toDouble(),
                            sheets.Value(i, 3).toDouble(), first, second))
            break;
    return true;
}

void CJobDoc::SetTotals(double first, double second)
{
    if (!m_pJobs || !m_pJobs->IsOpen())
        return;
    UpdateAllViews(nullptr, HINT_SAVE_CHANGES);
    try {
        m_db.Execute(QStringLiteral("UPDATE Jobs SET qmKanal = ?, qmForm = ? WHERE JobID = ?"), {first, second, int(m_nJobID)});
        // The update went past the recordset, so the job record is read again before the views are
        // told to show the totals.
        m_pJobs->RefreshCurrent();
    } catch (const CDbException& e) {
        ReportDbError(e.Text());
    }
    UpdateAllViews(nullptr, HINT_JOB_TOTALS);
}

bool CJobDoc::SaveOrderInfo(long orderNumber, long bits)
{
    if (!m_pSheets)
        return false;
    // Open edits are stored first, so that the order information is written onto a sheet record
    // that is up to date.
    UpdateAllViews(nullptr, HINT_SAVE_CHANGES);
    if (m_pSheets->SetOrderInfo(int(orderNumber), quint32(bits))) {
        UpdateAllViews(nullptr, HINT_SHEET_STATUS, m_pSheets.get());
        return true;
    }
    Ask(1143, 1142, MB_ICONWARNING);
    return false;
}

// --- hints -------------------------------------------------------------------------------------

void CJobDoc::UpdateAllViews(CView* sender, int hint, void* object)
{
    // The record and the rules are brought up to date before the hint goes out, since the views
    // and the sheet read both when it arrives. The views hear it first, then the sheet, then the
    // hook.
    if (hint == HINT_SHEET_STATUS)
        RefreshSheetRecord();
    if (hint == HINT_PRESSURE_CLASS)
        ApplyRules(m_pSheets.get());
    CDocument::UpdateAllViews(sender, hint, object);
    if (m_pSheet)
        TakeHint([&] { m_pSheet->OnDocumentHint(hint, object); });
    SheetHook(QStringLiteral("UpdateAllViews"), hint, sender);
}

// Reaches the views but not m_pSheet, so the sheet can announce its own changes here without
// getting the hint back.
void CJobDoc::SheetHint(int hint, void* object)
{
    if (hint == HINT_SHEET_STATUS)
        RefreshSheetRecord();
    CDocument::UpdateAllViews(nullptr, hint, object);
    SheetHook(QStringLiteral("UpdateAllViews"), hint, nullptr);
}

// Like UpdateAllViews for views and sheet, but without the hook and without applying the rules.
void CJobDoc::OnApplicationHint(int hint)
{
    if (hint == HINT_SHEET_STATUS)
        RefreshSheetRecord();
    CDocument::UpdateAllViews(nullptr, hint, nullptr);
    if (m_pSheet)
        TakeHint([&] { m_pSheet->OnDocumentHint(hint, nullptr); });
}

// --- rules -------------------------------------------------------------------------------------

void CJobDoc::ApplyRules(CSheetsSet* sheets)
{
    if (!sheets || !sheets->IsOpen() || sheets->GetAbsolutePosition() < 0)
        return;
    CCatalog& cat = GetCatalog();
    bool writable = false;
    try {
        // When the test itself fails, writable stays false: the record is left alone and only the
        // catalogue's rules are set.
        writable = !sheets->IsReadOnly(true);
    } catch (const CDbException& e) {
        ReportDbError(e.Text());
    }
    int tightness = sheets->m_DichtheitsklassenID;
    int material = sheets->m_MaterialID;
    if (writable) {
        QString list;
        cat.GetChoices(QStringLiteral("Dichtheitsklassen:%1").arg(sheets->m_DruckStufeID), list);
        QVector<int> ids;
        // Each line holds an id, a tab and further text; only the id is used. "2\tB\n3\tC" gives 2
        // and 3, so a sheet with class 5 moves to 2 and one with class 3 keeps it.
        for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ids.append(line.section(QLatin1Char('\t'), 0, 0).toInt());
        // An empty list says nothing about the class, so the sheet then keeps its own.
        if (!ids.isEmpty() && !ids.contains(tightness))
            tightness = ids.first();
        const int fixed = cat.GetMaterialID(sheets->m_DruckStufeID);
        // -1 means that no material is prescribed, and the sheet's own stays.
        if (fixed != -1)
            material = fixed;
        // Written only on a difference, so opening a sheet that already fits does not touch the
        // table.
        if (tightness != sheets->m_DichtheitsklassenID || material != sheets->m_MaterialID) {
            try {
                m_db.Execute(QStringLiteral("UPDATE Sheets SET DichtheitsklassenID = ?, MaterialID = ? WHERE SheetID = ?"),
                             {tightness, material, sheets->m_SheetID});
                sheets->RefreshCurrent();
            } catch (const CDbException& e) {
                ReportDbError(e.Text());
            }
        }
    }
    // Takes the values from the record, not from the local variables: after a failed update the
    // catalogue then follows what is stored. This also runs for a read-only sheet.
    cat.SetRules(GetAufmassID(), sheets->m_DruckStufeID, sheets->m_DichtheitsklassenID);
    SheetHook(QStringLiteral("ApplyRules"), 0, this);
}

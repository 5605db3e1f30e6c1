/*
 * Supplies the rows of a job tree and carries out its commands: creating, renaming, deleting,
 * searching, opening and XML transfer. One dynaset over the jobs stays open between calls and acts
 * as a shared cursor: a command moves it to its job, and the expanding helpers then read whatever
 * row it stands on. Open must therefore succeed first; until then the commands that use the
 * database return empty or false. Effects on open documents go through replaceable handlers that
 * by default ask the host application. Database refusals are caught near their source: browsing
 * keeps the rows it has, while renames, deletes and the search show a box.
 */
#include "jobs/JobManager.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/HostApp.h"
#include "host/Menu.h"
#include "catalog/Catalog.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/LocksSet.h"
#include "jobs/RemoteData.h"
#include "jobs/SheetDialogs.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "platform/db/DbException.h"

#include <QFile>
#include <cmath>

namespace {

// Handed to the title prompt as the characters it should refuse. The callers still run
// CJobsSet::IsValidTitle on the result, so this list is not the only check.
const char* const kForbidden = "\\/*?!\"'.";
const char* const kXmlFilter = "XML Files (*.xml)|*.xml|All files (*.*)|*.*||";

QString Short(const QDateTime& d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yy")) : QString(); }
QString Long(const QDateTime& d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yy  HH:mm")) : QString(); }
QString Two(double v) { return QString::asprintf("%.2f", v); }

// Builds the small two-column row used below a job or sheet. A number of 0 marks a plain line: it
// is neither a job nor a node that Expand answers.
CJobTreeRow Detail(const QString& label, const QString& text, int icon, int number = 0, bool expandable = false)
{
    CJobTreeRow row;
    row.number = number;
    row.texts[0] = label;
    row.texts[1] = text;
    row.icon = row.selectedIcon = icon;
    row.smallFont = true;
    row.expandable = expandable;
    return row;
}

// The day count of a date-time as the old date type has it (0 for a missing date).
double DayNumber(const QDateTime& d)
{
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return d.isValid() ? double(zero.msecsTo(d)) / 86400000.0 : 0.0;
}

} // namespace

// The default handlers look up the application at each call instead of keeping a pointer. Without
// an application, opening fails, no job counts as open, and closing and hints do nothing. The code
// that uses a handler also tests it for being empty.
CJobManager::CJobManager()
{
    m_openJob = [](int jobID, int sheetID) {
        CHostApp* app = CHostApp::Get();
        return app && app->OpenJobDocument(long(jobID), long(sheetID)) != nullptr;
    };
    m_isJobOpen = [](int jobID) {
        CHostApp* app = CHostApp::Get();
        return app && app->FindJobDocument(jobID) != nullptr;
    };
    m_closeJob = [](int jobID) {
        if (CHostApp* app = CHostApp::Get())
            app->CloseDocument(jobID);
    };
    m_hint = [](int hint) {
        if (CHostApp* app = CHostApp::Get())
            app->UpdateAllDocuments(hint);
    };
}

CJobManager::~CJobManager() { Close(); }

void CJobManager::Close()
{
    // The set was built on m_db's address, so it must go before the connection is closed. The
    // dates go too, since they belong to the list that was read. Calling Close twice does no harm,
    // and the destructor relies on that.
    m_pJobs.reset();
    m_dates.clear();
    if (m_db.IsOpen())
        m_db.Close();
}

bool CJobManager::IsOpen() const { return m_pJobs && m_pJobs->IsOpen(); }

void CJobManager::Hint(int hint)
{
    if (m_hint)
        m_hint(hint);
}

// Fills the caller's rows from scratch. False means that the connection or the dynaset could not
// be opened, and then IsOpen is false as well. Once the dynaset stands, the answer is true even if
// reading the list breaks off halfway. An already open connection is used again, so Open can be
// called repeatedly to read the list anew.
bool CJobManager::Open(QVector<CJobTreeRow>* rows)
{
    rows->clear();
    CWaitCursor wait;
    if (g_bRemoteData)
        ShowStatus(_str(60814));
    try {
        if (!m_db.IsOpen())
            OpenJobsDatabase(m_db);
        m_pJobs = std::make_unique<CJobsSet>(&m_db);
        m_pJobs->Open(CDbRecordset::dbOpenDynaset);
    } catch (const CDbException&) {
        // Without this reset a set that failed to open would stay behind. IsOpen tests the pointer
        // first, so null is a clean closed state for all commands.
        m_pJobs.reset();
        if (g_bRemoteData) {
            ClearStatus();
            ReportError(QStringLiteral("ODBC Verbindung fehlgeschlagen!"));
        }
        return false;
    }
    if (g_bRemoteData)
        ClearStatus();
    // The list is read in one pass (a snapshot of the same jobs); the dynaset serves the commands.
    try {
        CJobsSet list(&m_db);
        list.Open(CDbRecordset::dbOpenSnapshot);
        for (; !list.IsEOF(); list.MoveNext())
            rows->append(JobRowOf(list));
    } catch (const CDbException&) {
        // the rows read so far stay
    }
    return true;
}

CJobTreeRow CJobManager::JobRow()
{
    return JobRowOf(*m_pJobs);
}

// Besides building the row it records both dates under the job's id. CompareDates works from that
// record, not from the formatted texts, so a row built elsewhere would not sort by date.
CJobTreeRow CJobManager::JobRowOf(const CJobsSet& j)
{
    CJobTreeRow row;
    row.number = j.m_JobID;
    row.texts[0] = j.m_Job_Title;
    row.texts[1] = j.m_Aka;
    row.texts[2] = Short(j.m_Created);
    row.texts[3] = Long(j.m_Modified);
    row.icon = IconJob;
    row.selectedIcon = IconJobSelected;
    row.color = Red();
    row.expandable = true;
    m_dates.insert(j.m_JobID, qMakePair(j.m_Created, j.m_Modified));
    return row;
}

bool CJobManager::MoveToJob(int jobID)
{
    if (!IsOpen())
        return false;
    try {
        // When the cursor already stands on the job, its record is only read again, which brings
        // in changes stored meanwhile. RefreshCurrent needs a valid row, so the end, the beginning
        // and a deleted row are ruled out before the id is compared. In the other cases the job is
        // searched by id. A database refusal counts as not found.
        if (!m_pJobs->IsEOF() && !m_pJobs->IsBOF() && !m_pJobs->IsDeleted() && m_pJobs->m_JobID == jobID) {
            m_pJobs->RefreshCurrent();
            return true;
        }
        return m_pJobs->FindFirst(QStringLiteral("JobID = ?"), {jobID});
    } catch (const CDbException&) {
        return false;
    }
}

int CJobManager::CompareDates(int numberA, int numberB, int column) const
{
    // Only job rows have dates on record. Sheets and detail nodes compare as equal here.
    if (numberA <= 0 || numberB <= 0)
        return 0;
    const auto a = m_dates.value(numberA);
    const auto b = m_dates.value(numberB);
    const double days = column == 2 ? DayNumber(a.first) - DayNumber(b.first) : DayNumber(a.second) - DayNumber(b.second);
    // The difference is cut to whole hours: 90 minutes gives 1.5 and thus 1, while 30 minutes
    // gives 0, so such jobs count as equal. The sign tells which one is later. Column 2 compares
    // the creation dates, any other column the modification dates.
    return int(std::trunc(days * 24 + 1.0 / 172800));
}

// All or nothing: one number of the wrong kind makes the result 0. With SelectJobs, the ids 5 and
// 9 give 2, but 5 together with a sheet gives 0. An empty selection gives 0 too, so a caller can
// enable a command on any non-zero result.
int CJobManager::CountSelected(const QVector<int>& numbers, SelectKind kind)
{
    for (int n : numbers) {
        const bool job = n > 0, sheet = IsSheet(n);
        const bool ok = kind == SelectJobs ? job : kind == SelectSheets ? sheet : (job || sheet);
        if (!ok)
            return 0;
    }
    return numbers.size();
}

// --- expanding -----------------------------------------------------------------------------------

QVector<CJobTreeRow> CJobManager::Expand(int number, int jobID)
{
    // The cursor is placed on the job before any branch is taken. The helpers below have no job
    // parameter and read m_pJobs directly, and even a sheet's rows need the job's measurement
    // scheme.
    if (jobID <= 0 || !MoveToJob(jobID))
        return {};
    if (number > 0)
        return ExpandJob();
    if (number == kCustomer || number == kDelivery)
        return ExpandAddress(number == kCustomer);
    if (number == kSheetsNode)
        return ExpandSheets();
    if (IsSheet(number))
        return ExpandSheet(SheetID(number));
    return {};
}

bool CJobManager::SumsRow(double kanal, double form, QString* label, QString* text) const
{
    const int type = GetCatalog().GetSumType(m_pJobs->m_AufmassID);
    switch (type) {
    case 1:
    case 7:
        *label = _str(1196);
        break;
    case 2:
        *label = _str(1197);
        break;
    case 5:
        *label = _str(1198);
        break;
    case 4:
        *label = _str(1199);
        *text = Two(kanal);
        return true;
    case 3:
        *label = _str(1200);
        *text = Two(kanal);
        return true;
    default:
        return false;
    }
    *text = Two(kanal) + QStringLiteral(" / ") + Two(form);
    return true;
}

QString CJobManager::JobSumsText() const
{
    // A negative total marks sums that are not valid at present, so a text replaces the numbers.
    // One negative value of the two is enough.
    const double kanal = m_pJobs->m_qmKanal, form = m_pJobs->m_qmForm;
    if (kanal < 0 || form < 0)
        return _str(1149);
    return Two(kanal) + QStringLiteral(" / ") + Two(form);
}

QVector<CJobTreeRow> CJobManager::ExpandJob()
{
    const CJobsSet& j = *m_pJobs;
    QVector<CJobTreeRow> rows;
    rows << Detail(_str(1194), j.m_Kunde1, IconCustomer, kCustomer, true);
    rows << Detail(_str(1195), j.m_Liefer1, IconDelivery, kDelivery, true);
    rows << Detail(_str(1131), ResolveID(QStringLiteral("Aufmass"), j.m_AufmassID), IconType);
    QString label, text;
    if (SumsRow(j.m_qmKanal, j.m_qmForm, &label, &text)) {
        // SumsRow formats whatever it gets, so -1 would appear as "-1.00". The text is replaced
        // afterwards, while the label chosen by the scheme stays.
        if (j.m_qmKanal < 0 || j.m_qmForm < 0)
            text = _str(1149);
        rows << Detail(label, text, IconSums, kSums);
    }
    rows << Detail(_str(1201), Long(j.m_Modified), IconDate);
    rows << Detail(_str(209), QString::number(j.m_Sheets), IconSheets, kSheetsNode, true);
    return rows;
}

QVector<CJobTreeRow> CJobManager::ExpandAddress(bool customer)
{
    // Customer and delivery address use the same column suffixes, so one prefix picks the set:
    // "Kunde" with "_Ort" reads Kunde_Ort. The columns are read by name at run time, which is why
    // a missing one shows up as an exception and not at compile time.
    const QString k = customer ? QStringLiteral("Kunde") : QStringLiteral("Liefer");
    auto field = [&](const char* name) {
        try {
            return m_pJobs->GetFieldValue(k + QLatin1String(name)).toString();
        } catch (const CDbException&) {
            return QString();   // a column this database lacks
        }
    };
    QVector<CJobTreeRow> rows;
    auto add = [&](int label, const QString& text, const QString& second = QString(), int icon = -1) {
        // Empty fields give no row. Label 0 leaves the first column blank, so the row reads as a
        // continuation of the one above.
        if (text.isEmpty())
            return;
        CJobTreeRow row = Detail(label ? _str(label) : QString(), text, icon);
        row.texts[2] = second;
        rows << row;
    };
    add(1150, field("2"));
    add(0, field("3"));
    // "Post code, place": the post code first, as the label reads; the row stands for the place.
    if (!field("_Ort").isEmpty()) {
        CJobTreeRow row = Detail(_str(1151), field("_PLZ"), -1);
        row.texts[2] = field("_Ort");
        rows << row;
    }
    add(1152, field("_Strasse"));
    add(1153, field("_Telefon"), QString(), IconPhone);
    add(1192, field("_FAX"));
    return rows;
}

QVector<CJobTreeRow> CJobManager::ExpandSheets()
{
    QVector<CJobTreeRow> rows;
    // Taken once from the job's row and compared with each sheet: a sheet carrying the same
    // signature is shown in blue, one with a different signature in red.
    const int signature = m_pJobs->m_Signature;
    try {
        std::unique_ptr<CSheetsSet> sheets(m_pJobs->OpenSheets());
        if (!sheets)
            return rows;
        // Plain moves: browsing takes no locks.
        CDbRecordset& set = *sheets;
        for (set.MoveFirst(); !set.IsEOF(); set.MoveNext()) {
            CJobTreeRow row;
            row.number = SheetNumber(sheets->m_SheetID);
            row.texts[0] = sheets->m_Sheet_Title;
            row.texts[3] = Long(sheets->m_Bearbeitet);
            row.color = sheets->m_Signature == signature ? Blue() : Red();
            row.smallFont = true;
            row.expandable = true;
            const quint32 stat = quint32(sheets->m_Stat);
            // The status bits in this mask are tested first, so a sheet that has one of them and
            // is also protected shows the status icon, not the protection icon. The reference is
            // shown only in this case, with a leading "+" for a batch sheet.
            if (stat & 0x41E) {
                row.texts[1] = (stat & SHEET_BATCH ? QStringLiteral("+") : QString()) + sheets->m_Ref;
                row.cellColors[1] = Red();
                row.icon = row.selectedIcon = IconStatus;
            } else if (stat & SHEET_PROTECTED) {
                row.icon = row.selectedIcon = IconProtected;
            }
            rows << row;
        }
        sheets->Close();
    } catch (const CDbException&) {
        // the rows added so far stay
    }
    return rows;
}

// Reads the sheet through a set of its own, so the shared cursor stays on the job, where SumsRow
// looks up the scheme. A sheet that no longer exists gives no rows.
QVector<CJobTreeRow> CJobManager::ExpandSheet(int sheetID)
{
    QVector<CJobTreeRow> rows;
    try {
        CSheetsSet s(&m_db);
        if (!s.FindSheet(sheetID))
            return rows;
        // With `always` false an empty text drops the row; with true the row stands even when the
        // value is blank.
        auto add = [&](int label, const QString& text, int icon, bool always) {
            if (always || !text.isEmpty())
                rows << Detail(_str(label), text, icon);
        };
        add(1111, s.m_Anlage, -1, false);
        add(1112, s.m_Zeichnung, -1, false);
        add(1113, s.m_Ausfuehrung, -1, false);
        add(1114, s.m_Bearbeiter, IconEditor, false);
        add(1115, Short(s.m_Liefertermin), IconDate, true);
        add(1116, ResolveID(QStringLiteral("Druckstufen"), s.m_DruckStufeID), IconType, true);
        add(1117, ResolveID(QStringLiteral("Dichtheitsklassen"), s.m_DichtheitsklassenID), IconType, true);
        add(1118, ResolveID(QStringLiteral("Material"), s.m_MaterialID), -1, true);
        add(1119, ResolveID(QStringLiteral("Leitblechnormen"), s.m_LeitblechID), IconType, true);
        QString label, text;
        if (SumsRow(s.m_qmKanal, s.m_qmForm, &label, &text))
            rows << Detail(label, text, IconSums);
        s.Close();
    } catch (const CDbException&) {
        // ends silently
    }
    return rows;
}

// The outputs are written only when the job is found; on false the caller's texts keep their old
// content. The hint goes out after both texts are ready.
bool CJobManager::Refresh(int jobID, QString* sheetsText, QString* sumsText)
{
    if (!MoveToJob(jobID))
        return false;
    *sheetsText = QString::number(m_pJobs->m_Sheets);
    *sumsText = JobSumsText();
    Hint(HINT_JOB_TOTALS);
    return true;
}

// --- commands ------------------------------------------------------------------------------------

bool CJobManager::AskTitle(UINT caption, UINT prompt, const QString& topic, QString& title)
{
    return GetUI()->InputText(_str(caption), _str(prompt), title, QLatin1String(kForbidden), topic);
}

CJobTreeRow CJobManager::NewJob()
{
    CJobTreeRow none;
    if (!IsOpen())
        return none;
    QString title;
    if (!AskTitle(1124, 1123, QStringLiteral("Dialogs/New_Job"), title))
        return none;
    if (!CJobsSet::IsValidTitle(title)) {
        // The title is checked again after the prompt, and an invalid one ends the command with a
        // message instead of asking again.
        Ask(FormatStr(60137, title), 1124, MB_ICONERROR);
        return none;
    }
    try {
        CJobsSet probe(&m_db);
        // A title that already exists is permitted, but only after the user confirms it. The jobs
        // are told apart by their id, not by their title.
        if (probe.FindJob(title) && Ask(1125, 1124, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
            return none;
    } catch (const CDbException&) {
        return none;
    }
    int jobID = 0;
    try {
        // The job and its first sheet are stored together. Each way out before Commit, by return
        // or by exception, drops both, so no job is left without a sheet.
        CDbTransaction trans(m_db);
        m_pJobs->AddNew();
        m_pJobs->m_Job_Title = title;
        // The id is taken while the new record is still being edited, because the job is found
        // again by it after Update. The sheet's AddNew and Update then work from that job record.
        jobID = m_pJobs->m_JobID;
        m_pJobs->Update();
        if (!m_pJobs->FindJob(jobID))
            return none;
        CSheetsSet sheets(&m_db);
        sheets.Open();
        sheets.AddNew(m_pJobs.get(), true);
        sheets.Update(m_pJobs.get());
        sheets.Close();
        trans.Commit();
    } catch (const CDbException&) {
        // rolled back; nothing is shown
        if (m_pJobs->GetEditMode() != CDbRecordset::dbEditNone)
            m_pJobs->CancelUpdate();
        return none;
    }
    // Outside the transaction the row is read again, so the tree shows the stored record. JobRow
    // also enters its dates for sorting.
    if (!MoveToJob(jobID))
        return none;
    return JobRow();
}

QString CJobManager::RenameJob(int jobID, const QString& current)
{
    if (!IsOpen())
        return QString();
    // An open job is refused before the prompt appears, so no title is typed in vain. An empty
    // result stands for any rename that did not happen, be it refused, cancelled or failed.
    if (m_isJobOpen && m_isJobOpen(jobID)) {
        Ask(FormatStr(60421, current), 1164, MB_ICONERROR);
        return QString();
    }
    QString title = current;
    if (!AskTitle(1164, 1163, QStringLiteral("Dialogs/Rename_Job"), title))
        return QString();
    if (!CJobsSet::IsValidTitle(title)) {
        Ask(FormatStr(60137, title), 1164, MB_ICONERROR);
        return QString();
    }
    Hint(HINT_SAVE_CHANGES);
    try {
        // A job that has vanished is thrown like a database refusal, so both end in the same
        // message. The hint before this block goes out ahead of the write; the one after it is
        // sent only on success.
        if (!MoveToJob(jobID))
            throw CDbException(0, QStringLiteral("JobID %1").arg(jobID));
        m_pJobs->Edit();
        m_pJobs->m_Job_Title = title;
        m_pJobs->Update();
    } catch (const CDbException& e) {
        if (m_pJobs->GetEditMode() != CDbRecordset::dbEditNone)
            m_pJobs->CancelUpdate();
        Ask(FormatStr(60422, current, e.Text()), 1164, MB_ICONERROR);
        return QString();
    }
    Hint(HINT_CUSTOMER_VIEW);
    return title;
}

QString CJobManager::RenameSheet(int jobID, int sheetID, const QString& current)
{
    Q_UNUSED(jobID);
    if (!IsOpen())
        return QString();
    try {
        CSheetsSet probe(&m_db);
        // A locked sheet is refused before the prompt. The probe is a separate set that ends with
        // this block, so it is not held while the dialog is open.
        if (probe.FindSheet(sheetID) && probe.IsLockedByUser()) {
            Ask(FormatStr(1446, current), 1445, MB_ICONERROR);
            return QString();
        }
    } catch (const CDbException&) {
        // The lock cannot be read now: the rename goes on, and its write reports a failure.
    }
    QString title = current;
    if (!AskTitle(1162, 1161, QStringLiteral("Dialogs/Rename_Sheet"), title))
        return QString();
    if (!CJobsSet::IsValidTitle(title)) {
        Ask(FormatStr(60137, title), 1162, MB_ICONERROR);
        return QString();
    }
    Hint(HINT_SAVE_CHANGES);
    try {
        // A local set does the write. Unlike in RenameJob, the handler has no edit to cancel,
        // since the set is destroyed when the exception leaves the block.
        CSheetsSet s(&m_db);
        if (!s.FindSheet(sheetID))
            throw CDbException(0, QStringLiteral("SheetID %1").arg(sheetID));
        s.Edit();
        s.m_Sheet_Title = title;
        s.Update();
        s.Close();
    } catch (const CDbException& e) {
        Ask(FormatStr(60422, current, e.Text()), 1162, MB_ICONERROR);
        return QString();
    }
    Hint(HINT_SHEET_TABS);
    return title;
}

// Works through the selection in order and stops at the first sheet that cannot be deleted. Sheets
// removed before that stay removed, and each was reported through `removed`, so the caller's tree
// matches the database even after an early stop.
void CJobManager::DeleteSheets(const QVector<CRef>& sheets, const std::function<void(const CRef&)>& removed)
{
    if (!IsOpen() || sheets.isEmpty())
        return;
    if (g_nConfirmDelete != 0 && Ask(1433, 1156, MB_YESNO | MB_ICONQUESTION | MB_ESCAPENO) != IDYES)
        return;
    // The read-only question is asked once per run. After the first consent, later read-only
    // sheets go without another box.
    bool readOnlyConfirmed = false;
    try {
        CSheetsSet set(&m_db);
        for (const CRef& ref : sheets) {
            if (!IsSheet(ref.number) || !set.FindSheet(SheetID(ref.number)))
                break;
            const QString title = set.m_Sheet_Title;
            const quint32 stat = quint32(set.m_Stat);
            if (stat & SHEET_BATCH) {
                Ask(FormatStr(1434, title, set.m_Ref), DialogText(116, QStringLiteral("caption")), MB_ICONERROR);
                break;
            }
            if (set.IsLockedByUser()) {
                Ask(FormatStr(1446, title), 1445, MB_ICONERROR);
                break;
            }
            // A sheet with a status keeps it: the database never deletes such a sheet.
            if (stat != 0) {
                Ask(FormatStr(60420, title, QStringLiteral("0x%1").arg(stat, 3, 16, QLatin1Char('0'))), 1156, MB_ICONERROR);
                break;
            }
            if (!readOnlyConfirmed && set.IsReadOnly(true)) {
                if (Ask(FormatStr(1435, title), 1156, MB_OKCANCEL | MB_ICONERROR) != IDOK)
                    break;
                readOnlyConfirmed = true;
            }
            // An open document of this job may hold the sheet, so it is closed before the delete.
            // Closing can change the stored record, hence the sheet is looked up once more below.
            if (m_closeJob)
                m_closeJob(ref.jobID);
            CJobsSet job(&m_db);
            job.FindJob(ref.jobID);
            if (!set.FindSheet(SheetID(ref.number)) || !set.Delete(&job, false))
                break;
            if (removed)
                removed(ref);
        }
        set.Close();
    } catch (const CDbException& e) {
        Ask(e.Text(), 1156, MB_ICONERROR);
    }
}

// A job that can no longer be found is skipped, but a locked one or one with a sheet in some
// status ends the whole run. Jobs deleted before that stay deleted and were already reported
// through `removed`.
void CJobManager::DeleteJobs(const QVector<int>& jobs, const std::function<void(int)>& removed)
{
    if (!IsOpen() || jobs.isEmpty() || g_bOnlyAllowOpen)
        return;
    if (g_nConfirmDelete != 0 && Ask(1432, 1156, MB_YESNO | MB_ICONQUESTION | MB_ESCAPENO) != IDYES)
        return;
    try {
        for (int jobID : jobs) {
            if (!MoveToJob(jobID))
                continue;
            CLocksSet locks(&m_db);
            if (locks.IsJobLocked(jobID)) {
                Ask(FormatStr(1444, 1), 1445, MB_ICONERROR);
                return;
            }
            // One sheet with a non-zero status is enough to keep the job. The lowest sheet id is
            // taken, so the message names the same reference each time.
            const CDbRows status = m_db.Select(
                QStringLiteral("SELECT Ref FROM Sheets WHERE JobID = ? AND Stat <> 0 ORDER BY SheetID LIMIT 1"), {jobID});
            if (!status.IsEmpty()) {
                Ask(FormatStr(1436, m_pJobs->m_Job_Title, status.Value(0, 0).toString()), 1156, MB_ICONERROR);
                return;
            }
            if (m_closeJob)
                m_closeJob(jobID);
            // Closing the document may have changed or removed the job, so the cursor is placed
            // again. Delete acts on the current row, which makes this position essential.
            if (!MoveToJob(jobID))
                continue;
            if (m_pJobs->Delete() && removed)
                removed(jobID);
        }
    } catch (const CDbException& e) {
        Ask(e.Text(), 1156, MB_ICONERROR);
    }
}

QVector<QPair<int, int>> CJobManager::Search(const QString& text, int scope)
{
    QVector<QPair<int, int>> hits;
    if (!IsOpen())
        return hits;
    try {
        const CJobSearch search = MakeJobSearch(text, scope);
        const CDbRows rows = m_db.Select(search.sql, search.values);
        // Each hit is a pair of job id and sheet id. A search that selects only one column finds
        // jobs, and the second number is then 0.
        for (int r = 0; r < rows.Count(); ++r)
            hits << qMakePair(rows.Value(r, 0).toInt(), rows.columns.size() > 1 ? rows.Value(r, 1).toInt() : 0);
        // A search that finds nothing says so; the tree alone would not tell it from one that did not run.
        if (hits.isEmpty())
            Ask(FormatStr(scope == 0 ? 60872 : 60873, text), DialogText(9338, QStringLiteral("caption")),
                MB_OK | MB_ICONINFORMATION);
    } catch (const CDbException& e) {
        Ask(e.Text(), DialogText(9338, QStringLiteral("caption")), MB_ICONERROR);
    }
    return hits;
}

bool CJobManager::OpenJob(int jobID, int sheetID)
{
    return jobID > 0 && m_openJob && m_openJob(jobID, sheetID);
}

bool CJobManager::ExportXml(const QVector<CJobXml::CItem>& selection)
{
    if (!IsOpen() || selection.isEmpty())
        return false;
    // The time is taken once, so the date in the proposed file name and the time given to the
    // export agree, even if the dialog stays open past midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QString path = GetUI()->SaveFileDialog(CJobXml::ProposedName(now.date()), QStringLiteral("xml"),
                                                 QLatin1String(kXmlFilter), QString());
    if (path.isEmpty())
        return false;
    if (QFile::exists(path)
        && Ask(FormatStr(60211, path), QStringLiteral("XML Export"), MB_YESNO | MB_ICONQUESTION | MB_ESCAPENO) != IDYES)
        return false;
    CJobXml xml(m_db);
    const bool ok = xml.Export(selection, path, now);
    return ok;
}

QVector<int> CJobManager::ImportXml()
{
    if (!IsOpen())
        return {};
    const QString path = GetUI()->OpenFileDialog(QStringLiteral("xml"), QLatin1String(kXmlFilter), QString(), true);
    if (path.isEmpty())
        return {};
    CJobXml xml(m_db);
    // The import gets the same closing handler as the deletes, so a job it has to close goes
    // through the host application, or through whatever handler replaced that.
    xml.m_closeJob = m_closeJob;
    const QVector<int> ids = xml.Import(path);
    // The program's close (SIGTERM) may have closed the manager under the import's last box.
    if (!IsOpen())
        return {};
    try {
        // The import writes through its own object, so the dynaset does not know the new jobs
        // until it is queried again. If that fails, the ids are still returned.
        m_pJobs->Requery();
    } catch (const CDbException&) {
        // The import is done and counted; the list is read again when it is next shown.
    }
    return ids;
}

// Jobs, sheets and sheet rows: binding, the job bookkeeping, titles, status and locks.
#include "jobs/JobsSets.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "jobs/JobServices.h"
#include "jobs/NumbersSet.h"
#include "jobs/OrderInfo.h"
#include "jobs/RemoteData.h"
#include "platform/FormatSafe.h"
#include "platform/Language.h"
#include "platform/Settings.h"

#include <QRegularExpression>
#include <memory>

namespace {

// Appends the remote-data company condition to a set's filter.
void AddCompanyFilter(CDbRecordset& set, const QString& condition)
{
    // The caller's filter is put in parentheses so that an OR inside it cannot slip past the
    // company condition: "A = ? OR B = ?" becomes "(A = ? OR B = ?) AND (Firma = ?)". A blank
    // filter is replaced outright, as "()" would not be valid SQL.
    set.m_strFilter = set.m_strFilter.trimmed().isEmpty()
                          ? condition
                          : QStringLiteral("(") + set.m_strFilter + QStringLiteral(") AND (") + condition + QLatin1Char(')');
    // Values are matched to the ? marks by position, and the company mark stands last in the
    // filter, so its value goes to the end of the list. It is bound as text, the form in which
    // CSheetsSet::AddNew stores Firma.
    set.m_params.append(QString::number(g_nCompanyID));
}

// A title pattern takes exactly one integer.
bool HasOneIntegerConversion(const QString& pattern)
{
    // Two trial runs decide: without a value the pattern must fail, with one value it must pass.
    // "Sheet %i" does both; "Sheet" already passes without a value, and "%i-%i" still fails with
    // one.
    QString out;
    const bool none = FormatSafe(pattern, QStringLiteral("di"), {}, out);
    const bool atMostOne = FormatSafe(pattern, QStringLiteral("di"), {1}, out);
    return !none && atMostOne;
}

// The formatter's result is not checked here, so a pattern must have passed
// HasOneIntegerConversion first.
QString FormatTitle(const QString& pattern, int n)
{
    QString out;
    FormatSafe(pattern, QStringLiteral("di"), {n}, out);
    return out;
}

} // namespace

QString TitleIs(const QString& column)
{
    // The column name is pasted into the SQL text, so it must come from the program, not from
    // input; the title itself is bound by the caller. TitleIs("Job_Title") gives "lower(Job_Title)
    // = lower(?)".
    return QStringLiteral("lower(%1) = lower(?)").arg(column);
}

// ---- CJobsSet ---------------------------------------------------------------------------------

CJobsSet::CJobsSet(CDbConnection* db) : CJobsRecordset(db, dbOpenDynaset)
{
    // Each column is tied to the address of its member, so code here can set a field by assigning
    // the member or by name through SetFieldValue.
    BindColumn(QStringLiteral("JobID"), &m_JobID);
    BindColumn(QStringLiteral("Job_Title"), &m_Job_Title);
    BindColumn(QStringLiteral("Created"), &m_Created);
    BindColumn(QStringLiteral("Modified"), &m_Modified);
    BindColumn(QStringLiteral("Sheets"), &m_Sheets);
    BindColumn(QStringLiteral("Bemerkung"), &m_Bemerkung);
    BindColumn(QStringLiteral("AufmassID"), &m_AufmassID);
    BindColumn(QStringLiteral("Kunde1"), &m_Kunde1);
    BindColumn(QStringLiteral("Kunde2"), &m_Kunde2);
    BindColumn(QStringLiteral("Kunde3"), &m_Kunde3);
    BindColumn(QStringLiteral("Kunde_PLZ"), &m_Kunde_PLZ);
    BindColumn(QStringLiteral("Kunde_Ort"), &m_Kunde_Ort);
    BindColumn(QStringLiteral("Kunde_Strasse"), &m_Kunde_Strasse);
    BindColumn(QStringLiteral("Kunde_Telefon"), &m_Kunde_Telefon);
    BindColumn(QStringLiteral("Kunde_FAX"), &m_Kunde_FAX);
    BindColumn(QStringLiteral("Liefer1"), &m_Liefer1);
    BindColumn(QStringLiteral("Liefer2"), &m_Liefer2);
    BindColumn(QStringLiteral("Liefer3"), &m_Liefer3);
    BindColumn(QStringLiteral("Liefer_PLZ"), &m_Liefer_PLZ);
    BindColumn(QStringLiteral("Liefer_Ort"), &m_Liefer_Ort);
    BindColumn(QStringLiteral("Liefer_Strasse"), &m_Liefer_Strasse);
    BindColumn(QStringLiteral("qmKanal"), &m_qmKanal);
    BindColumn(QStringLiteral("qmForm"), &m_qmForm);
    BindColumn(QStringLiteral("Aka"), &m_Aka);
    BindColumn(QStringLiteral("Offen"), &m_Offen);
    BindColumn(QStringLiteral("Stueckpreise"), &m_Stueckpreise);
    BindColumn(QStringLiteral("Signature"), &m_Signature);
    // The mode is read when the set is constructed, so g_bRemoteData must have its final value
    // before that. In remote mode the two members stay unbound.
    if (!g_bRemoteData) {
        // The remote side has no delivery telephone and fax.
        BindColumn(QStringLiteral("Liefer_Telefon"), &m_Liefer_Telefon);
        BindColumn(QStringLiteral("Liefer_FAX"), &m_Liefer_FAX);
    }
}

void CJobsSet::Open(int type, const QString& source, int options)
{
    CJobsWaitCursor wait;
    if (g_bRemoteData && g_nCompanyID != 0)
        AddCompanyFilter(*this, QStringLiteral("Firma = ? AND Offen <> 0"));
    // The company condition has to be in the filter before this call builds the query.
    // dbSeeChanges is added to whatever options the caller passed.
    CJobsRecordset::Open(type, source, options | dbSeeChanges);
}

void CJobsSet::AddNew()
{
    CDbRecordset::AddNew();
    try {
        // An id is drawn from the counters only where the database does not number the column
        // itself.
        if (!IsAutoIncrementField(QStringLiteral("JobID")))
            m_JobID = CNumbersSet::DrawID(*Database(), UID_JOBID, true);
    } catch (...) {
        // The record was already started above; it is dropped before the exception goes on, so the
        // set is not left in the middle of an add without an id.
        CancelUpdate();
        throw;
    }
    // One clock reading serves both dates, so a new job has exactly equal Created and Modified
    // values.
    const QDateTime now = DbNow();
    m_Created = now;
    m_Modified = now;
    SetFieldValue(QStringLiteral("qmKanal"), 0.0);
    SetFieldValue(QStringLiteral("qmForm"), 0.0);
    SetFieldValue(QStringLiteral("AufmassID"), GetJobServices()->GetDefaultID(QStringLiteral("Vorgabe_Aufmass")));
    SetFieldValue(QStringLiteral("Sheets"), 0);
    SetFieldValue(QStringLiteral("Offen"), true);
    SetFieldValue(QStringLiteral("Signature"), 0);
}

// Raising the job's signature puts it out of step with sheets that carry the old one, and
// OpenSheets then stores -1 for both job totals until the signatures agree again.
void CJobsSet::RaiseSignature()
{
    // One relative update, so a raise made elsewhere meanwhile is kept; a job stored without a
    // signature counts from 0, as its sheets do.
    Database()->Execute(QStringLiteral("UPDATE Jobs SET Signature = COALESCE(Signature, 0) + 1 WHERE JobID = ?"), {m_JobID});
    // The UPDATE went past the record set, so m_Signature holds the old number until the record is
    // read again.
    RefreshCurrent();
}

bool CJobsSet::Delete()
{
    CJobsWaitCursor wait;
    // Kept in a local because it serves the sheet filter as well as the final count.
    const int jobId = m_JobID;
    CDbConnection* db = Database();
    // The job and its sheets go in one transaction, each sheet in a savepoint of it, so that a
    // kill or a power cut leaves the job whole or gone, never with some of its sheets and a count
    // that still names them.
    CDbTransaction trans(*db);
    try {
        CSheetsSet sheets(db);
        sheets.m_strFilter = QStringLiteral("JobID = ?");
        sheets.m_params = {jobId};
        sheets.Open(dbOpenDynaset);
        while (!sheets.IsEOF()) {
            try {
                // This overload also removes the sheet's rows. A sheet with a status or another
                // workstation's lock makes it return false, which is not looked at here: the count
                // after the loop decides about the job.
                sheets.Delete(nullptr);
            } catch (const CDbException& e) {
                ReportError(e.Text());
            }
            // The plain base move passes over the sheets without taking their locks.
            sheets.CDbRecordset::MoveNext();
        }
        sheets.Close();
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    // A job whose sheets are not all gone stays, so that no sheet is left without its job.
    const QVariant left = db->SelectValue(QStringLiteral("SELECT count(*) FROM Sheets WHERE JobID = ?"), {jobId});
    if (left.toLongLong() > 0) {
        // What could be deleted stays deleted. Of three sheets with one already ordered, two go,
        // while the ordered one and the job remain and the caller gets false.
        trans.Commit();
        return false;
    }
    // Nothing above moves this set, so its current record is still the job whose sheets were just
    // removed.
    DeleteJob();
    trans.Commit();
    return true;
}

void CJobsSet::DeleteJob()
{
    // Called on the base class, because this class's own Delete would run through the sheets
    // again.
    CDbRecordset::Delete();
}

bool CJobsSet::IsReadOnly()
{
    // Without a current job there is nothing to protect, so the answer is false.
    if (!IsOpen() || GetAbsolutePosition() < 0)
        return false;
    bool readOnly = false;
    try {
        CSheetsSet sheets(Database());
        sheets.m_strFilter = QStringLiteral("JobID = ?");
        sheets.m_params = {m_JobID};
        sheets.Open(dbOpenDynaset);
        // One read-only sheet settles the matter and ends the loop. A database error ends it too,
        // so false can also mean that not all sheets could be examined.
        while (!readOnly && !sheets.IsEOF()) {
            readOnly = sheets.IsReadOnly(true);
            sheets.CDbRecordset::MoveNext();
        }
    } catch (const CDbException&) {
        // the result so far
    }
    return readOnly;
}

CSheetsSet* CJobsSet::OpenSheets(int type)
{
    if (!IsOpen() || GetAbsolutePosition() < 0)
        return nullptr;
    CJobsWaitCursor wait;
    Database();
    // Held by a smart pointer until the end, so that the early return on a failed open frees the
    // set.
    auto sheets = std::make_unique<CSheetsSet>(SharedDatabase());
    sheets->m_strFilter = QStringLiteral("JobID = ?");
    sheets->m_params = {m_JobID};
    sheets->m_strSort = QStringLiteral("SheetID");
    try {
        sheets->Open(type);
    } catch (const CDbException&) {
        return nullptr;
    }
    try {
        int count = 0;
        double kanal = 0, form = 0;
        bool valid = true;
        while (!sheets->IsEOF()) {
            ++count;
            // Totals count only if every sheet was calculated on the job's present basis. With job
            // signature 3 and sheets at 3, 3 and 2, the third clears the flag for good, yet the
            // count still reaches 3.
            if (valid && sheets->m_Signature == m_Signature) {
                kanal += sheets->m_qmKanal;
                form += sheets->m_qmForm;
            } else {
                valid = false;
            }
            // A base move again: counting must not lock one sheet after another.
            sheets->CDbRecordset::MoveNext();
        }
        // -1 marks totals that are out of date. CSheetsSet::Delete subtracts from positive totals
        // only, so the mark survives the deletion of a sheet.
        if (!valid)
            kanal = form = -1;
        // Count and totals are written back on every opening, which corrects a count that had
        // drifted from the real sheets. Modified is left alone, since opening a job does not
        // change it.
        Edit();
        m_Sheets = qint16(count);
        m_qmKanal = kanal;
        m_qmForm = form;
        CDbRecordset::Update();
        // This is the set's own MoveFirst, which takes the lock of the first sheet. A job without
        // sheets has no record to move to.
        if (sheets->GetRecordCount() > 0)
            sheets->MoveFirst();
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    // Ownership passes to the caller here; deleting the set also lets go of its lock.
    return sheets.release();
}

int CJobsSet::FindJob(const QString& title)
{
    // A closed set is opened with the default type and whatever filter it carries, so the search
    // covers the jobs that filter lets through, not necessarily the whole table.
    if (!IsOpen())
        Open();
    if (GetRecordCount() == 0)
        return 0;
    CJobsWaitCursor wait;
    // Case does not matter: "roof" finds a job titled "ROOF".
    return FindFirst(TitleIs(QStringLiteral("Job_Title")), {title}) ? 1 : 0;
}

int CJobsSet::FindJob(int jobId)
{
    if (!IsOpen())
        Open();
    if (GetRecordCount() == 0)
        return 0;
    CJobsWaitCursor wait;
    return FindFirst(QStringLiteral("JobID = ?"), {jobId}) ? 1 : 0;
}

bool CJobsSet::IsValidTitle(const QString& title)
{
    // Trimming serves the test alone; the title keeps its outer blanks. "   " and "A::B" are
    // refused, "A:B" is accepted.
    return !title.trimmed().isEmpty() && !title.contains(QLatin1String("::"));
}

// ---- CSheetsSet -------------------------------------------------------------------------------

CSheetsSet::CSheetsSet(CDbConnection* db) : CJobsRecordset(db, dbOpenDynaset), m_Locks(db)
{
    BindColumn(QStringLiteral("JobID"), &m_JobID);
    BindColumn(QStringLiteral("SheetID"), &m_SheetID);
    BindColumn(QStringLiteral("Sheet_Title"), &m_Sheet_Title);
    BindColumn(QStringLiteral("DruckStufeID"), &m_DruckStufeID);
    BindColumn(QStringLiteral("DichtheitsklassenID"), &m_DichtheitsklassenID);
    BindColumn(QStringLiteral("MaterialID"), &m_MaterialID);
    BindColumn(QStringLiteral("LeitblechID"), &m_LeitblechID);
    BindColumn(QStringLiteral("IsLocked"), &m_IsLocked);
    BindColumn(QStringLiteral("Zeichnung"), &m_Zeichnung);
    BindColumn(QStringLiteral("Bearbeiter"), &m_Bearbeiter);
    BindColumn(QStringLiteral("Liefertermin"), &m_Liefertermin);
    BindColumn(QStringLiteral("Ausfuehrung"), &m_Ausfuehrung);
    BindColumn(QStringLiteral("qmForm"), &m_qmForm);
    BindColumn(QStringLiteral("qmKanal"), &m_qmKanal);
    BindColumn(QStringLiteral("Anlage"), &m_Anlage);
    BindColumn(QStringLiteral("Stat"), &m_Stat);
    BindColumn(QStringLiteral("Bearbeitet"), &m_Bearbeitet);
    BindColumn(QStringLiteral("Ref"), &m_Ref);
    BindColumn(QStringLiteral("Signature"), &m_Signature);
    // Bound in remote mode only, for the column that Open filters by and AddNew fills.
    if (g_bRemoteData)
        BindColumn(QStringLiteral("Firma"), &m_Firma);
    m_DruckStufeID = 1;
    m_DichtheitsklassenID = 1;
    m_MaterialID = 1;
    m_LeitblechID = 1;
}

CSheetsSet::~CSheetsSet()
{
    try {
        // Done in the destructor body, while m_Locks and the base record set, both of which
        // ReleaseLock reads, still exist.
        ReleaseLock();
    } catch (...) {
        // Nothing may leave a destructor; Unlock reports its own errors, a lock left behind goes at start.
    }
}

void CSheetsSet::Open(int type, const QString& source, int options)
{
    if (g_bRemoteData && g_nCompanyID != 0)
        AddCompanyFilter(*this, QStringLiteral("Firma = ?"));
    // A lock refused under the previous contents must not make a sheet read-only now. The held
    // sheet is kept, so a lock survives reopening until the next move or release settles it.
    m_nLockFailedSheet = 0;
    CJobsRecordset::Open(type, source, options | dbSeeChanges);
}

void CSheetsSet::Close()
{
    // Must come before closing: ReleaseLock reads the current record to pass on the sheet's title.
    ReleaseLock();
    CDbRecordset::Close();
}

void CSheetsSet::ReleaseLock()
{
    // The fields are cleared before unlocking, so a second call finds 0 and does nothing, as when
    // the destructor runs after Close.
    const int held = m_nHeldSheet;
    m_nHeldSheet = 0;
    m_nLockFailedSheet = 0;
    // The title is given only while the set still stands on the held sheet; after a move
    // m_Sheet_Title belongs to another sheet, so an empty string goes instead.
    if (held != 0)
        m_Locks.Unlock(held, IsOpen() && GetAbsolutePosition() >= 0 && m_SheetID == held ? m_Sheet_Title : QString());
}

void CSheetsSet::FollowLock()
{
    // On no record, or on a deleted one, there is no sheet to hold, so the old lock is released
    // rather than carried along.
    if (!IsOpen() || GetAbsolutePosition() < 0 || IsDeleted()) {
        ReleaseLock();
        return;
    }
    const int sheetId = m_SheetID;
    // A sheet taken over meanwhile by another workstation is locked anew when the set comes back
    // to it: it is this program's again only when nobody holds it now.
    if (sheetId == m_nHeldSheet && m_Locks.IsLost(sheetId))
        ReleaseLock();
    // Still held and not lost: moving to the same sheet again neither unlocks nor relocks it.
    if (sheetId == m_nHeldSheet)
        return;
    // Remembered because the field is overwritten below. Moving from sheet 7 to 9 locks 9, records
    // 9, then unlocks 7. After the release above it is 0, so a lost lock is not unlocked twice.
    const int old = m_nHeldSheet;
    // The new sheet first, then the old one: the program never lets go of both.
    if (m_Locks.Lock(sheetId)) {
        m_nHeldSheet = sheetId;
        m_nLockFailedSheet = 0;
    } else {
        // A refused lock does not stop the move: the set stands on the sheet without holding it,
        // and IsReadOnly reports it read-only through m_nLockFailedSheet. The previous sheet is
        // still let go.
        m_nHeldSheet = 0;
        m_nLockFailedSheet = sheetId;
    }
    if (old != 0)
        m_Locks.Unlock(old);
}

void CSheetsSet::MoveFirst()
{
    // The move comes first in all of these functions, because FollowLock works from the position
    // the set has reached.
    CDbRecordset::MoveFirst();
    FollowLock();
}

void CSheetsSet::MoveLast()
{
    CDbRecordset::MoveLast();
    FollowLock();
}

void CSheetsSet::MoveNext()
{
    // When the move ends on no record, FollowLock releases the lock of the sheet just left.
    CDbRecordset::MoveNext();
    FollowLock();
}

void CSheetsSet::MovePrev()
{
    CDbRecordset::MovePrev();
    FollowLock();
}

int CSheetsSet::FindFirst(const QString& criteria, const QVariantList& values)
{
    // Returning before FollowLock is what leaves the lock untouched after a failed search.
    if (!CDbRecordset::FindFirst(criteria, values))
        return 0;
    FollowLock();
    return 1;
}

void CSheetsSet::SetBookmark(qint64 bookmark)
{
    CDbRecordset::SetBookmark(bookmark);
    FollowLock();
}

void CSheetsSet::Update()
{
    // Put into the bound member before the write, so the date is stored together with the sheet's
    // other changes.
    m_Bearbeitet = DbNow();
    CDbRecordset::Update();
}

void CSheetsSet::Update(CJobsSet* job)
{
    // The sheet is stored first, and an error here reaches the caller, so the job's date does not
    // change for a sheet that was not saved.
    Update();
    if (!job)
        return;
    try {
        // A direct statement touches this one column, so the job set's possibly older copy of the
        // other fields is not written back over newer values.
        job->Database()->Execute(QStringLiteral("UPDATE Jobs SET Modified = ? WHERE JobID = ?"), {DbNow(), job->m_JobID});
        job->RefreshCurrent();
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
}

QString CSheetsSet::CreateUniqueTitle(CJobsSet* job)
{
    // The pattern is data: it goes through the safe formatter and must take exactly one
    // integer, or the search below would never end.
    QString pattern = GetMachineString(QStringLiteral("Sheet"), QStringLiteral("New Title"), QString());
    // Three sources are tried in turn: the machine's setting, the language text, and a literal
    // that is known to pass.
    if (!HasOneIntegerConversion(pattern))
        pattern = _str(1133);
    if (!HasOneIntegerConversion(pattern))
        pattern = QStringLiteral("Sheet %i");
    // Number 1 is the answer when the set is closed or empty, without asking the database.
    QString title = FormatTitle(pattern, 1);
    if (!IsOpen() || GetRecordCount() == 0)
        return title;
    // Without a job set the new title is checked against the job of the sheet the set stands on.
    const int jobId = job ? job->m_JobID : m_JobID;
    // The search starts behind the sheet count rather than at 1: with four sheets the first try is
    // "Sheet 5", then "Sheet 6" if that is taken. Gaps left by deleted sheets are not looked for.
    int n = job ? job->m_Sheets : 0;
    for (int tries = 0; tries < 1000000; ++tries) {
        title = FormatTitle(pattern, ++n);
        try {
            const QVariant found = Database()->SelectValue(
                QStringLiteral("SELECT count(*) FROM Sheets WHERE JobID = ? AND Sheet_Title = ?"), {jobId, title});
            if (found.toLongLong() == 0)
                break;
        } catch (const CDbException&) {
            // If the check cannot be made, the title last formed is used untested, so a database
            // error here does not by itself prevent a new sheet.
            break;
        }
    }
    return title;
}

void CSheetsSet::AddNew(CJobsSet* job, bool defaults)
{
    // Formed before the new record is started, because without a job set CreateUniqueTitle reads
    // m_JobID from the current sheet.
    const QString title = CreateUniqueTitle(job);
    CDbRecordset::AddNew();
    try {
        // Stored in the form Open filters by; otherwise the new sheet would not appear in the
        // company's own set.
        if (g_bRemoteData && g_nCompanyID != 0)
            SetFieldValue(QStringLiteral("Firma"), QString::number(g_nCompanyID));
        if (!IsAutoIncrementField(QStringLiteral("SheetID")))
            m_SheetID = CNumbersSet::DrawID(*Database(), UID_SHEETID, true);
    } catch (...) {
        // As with jobs, a sheet that got no id is dropped before the error is passed on.
        CancelUpdate();
        throw;
    }
    if (job)
        m_JobID = job->m_JobID;
    // Without defaults the title formed above is not used either, and the caller has to fill these
    // fields.
    if (defaults) {
        CJobServices* catalog = GetJobServices();
        m_Sheet_Title = title;
        SetFieldValue(QStringLiteral("qmKanal"), 0.0);
        SetFieldValue(QStringLiteral("qmForm"), 0.0);
        SetFieldValue(QStringLiteral("Stat"), 0);
        SetFieldValue(QStringLiteral("IsLocked"), false);
        SetFieldValue(QStringLiteral("DruckStufeID"), catalog->GetDefaultID(QStringLiteral("Vorgabe_Druckstufe")));
        SetFieldValue(QStringLiteral("DichtheitsklassenID"), catalog->GetDefaultID(QStringLiteral("Vorgabe_Dichtheitsklasse")));
        SetFieldValue(QStringLiteral("LeitblechID"), catalog->GetDefaultID(QStringLiteral("Vorgabe_Leitbleche")));
        SetFieldValue(QStringLiteral("MaterialID"), catalog->GetDefaultID(QStringLiteral("Norm_Material")));
        m_Liefertermin = DbNow();
    }
    if (job) {
        // Counted in the database, not from the job set's copy, so that two workstations adding
        // sheets to one job both count.
        try {
            // The count goes up now, before the caller's Update stores the sheet; a missing count
            // is taken as 0 and becomes 1. A failure is reported and the new record stays started.
            job->Database()->Execute(QStringLiteral("UPDATE Jobs SET Sheets = COALESCE(Sheets, 0) + 1 WHERE JobID = ?"),
                                     {job->m_JobID});
            job->RefreshCurrent();
        } catch (const CDbException& e) {
            ReportError(e.Text());
        }
    }
}

// Removes the sheet record alone. The rows in Sheet_Data and the job's count and totals are dealt
// with by the overload that takes a job set.
bool CSheetsSet::Delete()
{
    if (m_Stat != 0)
        return false;
    if (m_Locks.IsLockedElsewhere(m_SheetID))
        return false;
    CDbRecordset::Delete();
    // Released after the deletion, so the lock covers the sheet until its record is gone.
    ReleaseLock();
    return true;
}

bool CSheetsSet::Delete(CJobsSet* job, bool keepJob)
{
    // A quick refusal from the copy in memory, before a transaction is opened; the stored status
    // is tested again inside it.
    if (m_Stat != 0)
        return false;
    // Both ids are needed after the record has been deleted, when the members can no longer be
    // relied on.
    const int sheetId = m_SheetID;
    const int jobId = m_JobID;
    if (m_Locks.IsLockedElsewhere(sheetId))
        return false;
    CDbConnection& db = *Database();
    bool jobDeleted = false;
    {
        CDbTransaction trans(db);
        // The stored record decides: another workstation may have set a status meanwhile.
        const CDbRows sheet = db.Select(
            QStringLiteral("SELECT COALESCE(Stat, 0), COALESCE(qmForm, 0), COALESCE(qmKanal, 0) FROM Sheets WHERE SheetID = ?"),
            {sheetId});
        if (sheet.IsEmpty())
            throw CDbException(CDbException::RecordDeleted, QStringLiteral("The sheet was deleted by another user."));
        // Leaving here without a commit ends the transaction with nothing changed.
        if (sheet.Value(0, 0).toLongLong() != 0)
            return false;
        // These are the stored totals, the amounts to take off the job's totals below, not the
        // copies in this set.
        const double form = sheet.Value(0, 1).toDouble();
        const double kanal = sheet.Value(0, 2).toDouble();

        db.Execute(QStringLiteral("DELETE FROM Sheet_Data WHERE SheetID = ?"), {sheetId});
        if (g_bRemoteData)
            CallPutRemoteData(sheetId, 1);
        if (job) {
            // Whether this is the last sheet is decided by counting the real records, not by the
            // job's Sheets field, which may be out of step.
            const QVariant others =
                db.SelectValue(QStringLiteral("SELECT count(*) FROM Sheets WHERE JobID = ? AND SheetID <> ?"), {jobId, sheetId});
            if (others.toLongLong() > 0 || keepJob) {
                // With a stored count of 3 and others left, Sheets becomes 2; with none left and
                // keepJob set it becomes 0. A job total of 12.5 less a sheet's 2.5 gives 10, while
                // -1 stays -1. Form and kanal are each listed twice because one mark is for the
                // test and one for the subtraction.
                db.Execute(QStringLiteral("UPDATE Jobs SET "
                                          "Sheets = CASE WHEN ? > 0 THEN MAX(COALESCE(Sheets, 0) - 1, 0) ELSE 0 END, "
                                          "Modified = ?, "
                                          "qmForm = CASE WHEN ? >= 0 AND qmForm > 0 THEN qmForm - ? ELSE qmForm END, "
                                          "qmKanal = CASE WHEN ? >= 0 AND qmKanal > 0 THEN qmKanal - ? ELSE qmKanal END "
                                          "WHERE JobID = ?"),
                           {others.toLongLong(), DbNow(), form, form, kanal, kanal, jobId});
            } else {
                db.Execute(QStringLiteral("DELETE FROM Jobs WHERE JobID = ?"), {jobId});
                jobDeleted = true;
            }
        }
        // The sheet is deleted through the set rather than by SQL, so the set itself takes part in
        // the deletion of its current record.
        CDbRecordset::Delete();
        trans.Commit();
    }
    // After the commit, so the lock is kept throughout the transaction. An exception above skips
    // this, and the sheet, which then still exists, stays locked.
    ReleaseLock();
    if (job) {
        try {
            // A set standing on another job is moved to this sheet's job by FindJob. After the
            // job's deletion there is nothing to find, so the current record is just read again.
            if (jobDeleted || (job->GetAbsolutePosition() >= 0 && job->m_JobID == jobId))
                job->RefreshCurrent();
            else
                job->FindJob(jobId);
        } catch (const CDbException& e) {
            ReportError(e.Text());
        }
    }
    return true;
}

quint32 CSheetsSet::SetStatus(quint32 bits)
{
    if (GetAbsolutePosition() < 0)
        throw CDbException(CDbException::NoCurrentRecord, QStringLiteral("No current record."));
    CDbConnection* db = Database();
    // The bits are combined in the database, not with m_Stat, so a bit set elsewhere meanwhile is
    // kept: stored 0x01 with bits 0x10 gives 0x11. The cast to 64 bits keeps a set top bit from
    // turning negative.
    db->Execute(QStringLiteral("UPDATE Sheets SET Stat = COALESCE(Stat, 0) | ?, Bearbeitet = ? WHERE SheetID = ?"),
                {qint64(bits), DbNow(), m_SheetID});
    // No row changed means the sheet is gone; the exception keeps the caller from taking the old
    // m_Stat for the new status.
    if (db->GetRecordsAffected() == 0)
        throw CDbException(CDbException::RecordDeleted, QStringLiteral("The sheet was deleted by another user."));
    RefreshCurrent();
    return quint32(m_Stat);
}

quint32 CSheetsSet::ClearStatus(quint32 bits)
{
    if (GetAbsolutePosition() < 0)
        throw CDbException(CDbException::NoCurrentRecord, QStringLiteral("No current record."));
    CDbConnection* db = Database();
    // Only the given bits go: stored 0x11 cleared with SHEET_ORDER_MASK (0x41E) leaves 0x01, so
    // the user's write protection outlasts the deletion of an order.
    db->Execute(QStringLiteral("UPDATE Sheets SET Stat = COALESCE(Stat, 0) & ~?, Bearbeitet = ? WHERE SheetID = ?"),
                {qint64(bits), DbNow(), m_SheetID});
    if (db->GetRecordsAffected() == 0)
        throw CDbException(CDbException::RecordDeleted, QStringLiteral("The sheet was deleted by another user."));
    RefreshCurrent();
    return quint32(m_Stat);
}

bool CSheetsSet::SetOrderInfo(int orderNumber, quint32 bits)
{
    bool ok = false;
    try {
        CDbConnection& db = *Database();
        CLocksSet::BeforeWrite(db);
        CDbTransaction trans(db);
        // The sheet's status is the run's only while the sheet is still this program's.
        if (!CLocksSet::HeldInWrite(db, m_SheetID)) {
            // Ends the transaction first, so that TellLost does not run inside it.
            trans.Rollback();
            CLocksSet::TellLost();
        } else {
            db.Execute(QStringLiteral("UPDATE Sheets SET Stat = COALESCE(Stat, 0) | ?, Ref = ?, Bearbeitet = ? WHERE SheetID = ?"),
                       {qint64(bits), QString::number(orderNumber), DbNow(), m_SheetID});
            if (db.GetRecordsAffected() != 1)
                throw CDbException(CDbException::RecordDeleted, QStringLiteral("The sheet was deleted by another user."));
            // The set is handed to AddOrder next, so it must show the Stat and Ref just written
            // rather than the earlier ones.
            RefreshCurrent();
            COrderInfo orders(&db);
            // If the order row is not added, the commit is skipped and the sheet's new status and
            // Ref go back with the transaction.
            if (orders.AddOrder(this, orderNumber)) {   // reports its own error
                trans.Commit();
                ok = true;
            }
        }
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    try {
        RefreshCurrent();   // after a rollback: the stored values again
    } catch (const CDbException&) {
        // The failure was reported above; the record stays as it was read.
    }
    return ok;
}

bool CSheetsSet::FindSheet(int sheetId)
{
    try {
        // Replaces any filter the set had and stays in force, so afterwards the set shows this
        // sheet instead of its earlier selection. A database error counts as not found.
        m_strFilter = QStringLiteral("SheetID = ?");
        m_params = {sheetId};
        if (IsOpen())
            Requery();
        else
            Open();
        return !IsEOF();
    } catch (const CDbException&) {
        return false;
    }
}

bool CSheetsSet::IsReadOnly(bool withLocks)
{
    if (!IsOpen() || GetAbsolutePosition() < 0)
        return false;
    // The status is tested first because it needs no lock query. SHEET_MARKED (0x200) lies outside
    // 0x4FF, so a sheet that is merely marked stays writable.
    if (quint32(m_Stat) & SHEET_READONLY_MASK)
        return true;
    if (!withLocks)
        return false;
    // The noted failure is compared with the current sheet, since base-class moves leave it
    // behind; with locking switched off it does not count.
    if (m_nLockFailedSheet != 0 && m_nLockFailedSheet == m_SheetID && !CLocksSet::IsLockingOff())
        return true;
    // A lock this set once held but has lost gives no right to write any more, even if nobody else
    // holds the sheet now.
    if (m_nHeldSheet != 0 && m_nHeldSheet == m_SheetID && m_Locks.IsLost(m_SheetID))
        return true;
    return m_Locks.IsLockedElsewhere(m_SheetID);
}

bool CSheetsSet::IsLockedByUser()
{
    // Tests for a current record first, as m_SheetID means nothing without one; WhoLockedSheet
    // relies on this too.
    return IsOpen() && GetAbsolutePosition() >= 0 && m_Locks.IsLockedElsewhere(m_SheetID);
}

QString CSheetsSet::WhoLockedSheet()
{
    return IsLockedByUser() ? m_Locks.WhoLocked(m_SheetID) : QString();
}

// ---- CSheetDataSet ------------------------------------------------------------------------------

CSheetDataSet::CSheetDataSet(CDbConnection* db) : CJobsRecordset(db, dbOpenSnapshot)
{
    BindColumn(QStringLiteral("Order"), &m_Order);
    BindColumn(QStringLiteral("TeileID"), &m_TeileID);
    BindColumn(QStringLiteral("Label"), &m_Label);
    BindColumn(QStringLiteral("Amount"), &m_Amount);
    BindColumn(QStringLiteral("V1ID"), &m_V1ID);
    BindColumn(QStringLiteral("V2ID"), &m_V2ID);
    BindColumn(QStringLiteral("V3ID"), &m_V3ID);
    BindColumn(QStringLiteral("Thickness"), &m_Thickness);
    BindColumn(QStringLiteral("M1"), &m_M1);
    BindColumn(QStringLiteral("M2"), &m_M2);
    BindColumn(QStringLiteral("M3"), &m_M3);
    BindColumn(QStringLiteral("M4"), &m_M4);
    BindColumn(QStringLiteral("M5"), &m_M5);
    BindColumn(QStringLiteral("M6"), &m_M6);
    BindColumn(QStringLiteral("M7"), &m_M7);
    BindColumn(QStringLiteral("M8"), &m_M8);
    BindColumn(QStringLiteral("M9"), &m_M9);
    BindColumn(QStringLiteral("M10"), &m_M10);
    BindColumn(QStringLiteral("M11"), &m_M11);
    BindColumn(QStringLiteral("M12"), &m_M12);
    BindColumn(QStringLiteral("M13"), &m_M13);
    BindColumn(QStringLiteral("M14"), &m_M14);
    BindColumn(QStringLiteral("Comments"), &m_Comments);
    BindColumn(QStringLiteral("Area"), &m_Area);
    BindColumn(QStringLiteral("Units"), &m_Units);
    BindColumn(QStringLiteral("IsolierID"), &m_IsolierID);
    BindColumn(QStringLiteral("Status"), &m_Status);
    BindColumn(QStringLiteral("Type"), &m_Type);
    BindColumn(QStringLiteral("AbrechTyp"), &m_AbrechTyp);
    BindColumn(QStringLiteral("GroessteSeite"), &m_GroessteSeite);
    BindColumn(QStringLiteral("Aux1"), &m_Aux1);
    BindColumn(QStringLiteral("Aux2"), &m_Aux2);
    BindColumn(QStringLiteral("Aux3"), &m_Aux3);
    BindColumn(QStringLiteral("Category"), &m_Category);
    BindColumn(QStringLiteral("SheetID"), &m_SheetID);
    BindColumn(QStringLiteral("RowID"), &m_RowID);
    BindColumn(QStringLiteral("Cutouts"), &m_Cutouts);
    BindColumn(QStringLiteral("Fertigungsart"), &m_Fertigungsart);
    BindColumn(QStringLiteral("Bug1"), &m_Bug1);
    BindColumn(QStringLiteral("Bug2"), &m_Bug2);
    BindColumn(QStringLiteral("Bug3"), &m_Bug3);
    BindColumn(QStringLiteral("TagA"), &m_TagA);
    BindColumn(QStringLiteral("TagB"), &m_TagB);
    BindColumn(QStringLiteral("TagC"), &m_TagC);
    BindColumn(QStringLiteral("TagD"), &m_TagD);
    BindColumn(QStringLiteral("SumType"), &m_SumType);
    BindColumn(QStringLiteral("Params"), &m_Params);
}

void CSheetDataSet::AddNew(CSheetsSet* sheets)
{
    CDbRecordset::AddNew();
    try {
        // Same order as for jobs and sheets: start the record, draw the id, and cancel the record
        // if that fails.
        if (!IsAutoIncrementField(QStringLiteral("RowID")))
            m_RowID = CNumbersSet::DrawID(*Database(), UID_ROWID, true);
    } catch (...) {
        CancelUpdate();
        throw;
    }
    // Without a sheets set the caller must fill in m_SheetID itself, or the row belongs to no
    // particular sheet.
    if (sheets)
        m_SheetID = sheets->m_SheetID;
}

int CSheetDataSet::OpenRow(int rowId)
{
    // The earlier filter is replaced, so the opened set holds the wanted row or is empty.
    m_strFilter = QStringLiteral("RowID = ?");
    m_params = {rowId};
    Open();
    return IsEOF() ? 0 : 1;
}

int CSheetDataSet::FindRow(int rowId)
{
    // The new filter takes effect at the next requery; the search below still runs over the rows
    // already loaded, so a row added since may not be found.
    m_strFilter = QStringLiteral("RowID = ?");
    m_params = {rowId};
    return FindFirst(QStringLiteral("RowID = ?"), {rowId}) ? 1 : 0;
}

EDbFieldKind CSheetDataSet::NumberKind(const QString& column, EDbFieldKind stored) const
{
    // The anchors and the two alternatives admit exactly M1 to M14 in either case: "m7" and "M14"
    // match, while "M0", "M01" and "M15" do not. Being static, the expression is built once.
    static const QRegularExpression measurement(QStringLiteral("^M([1-9]|1[0-4])$"), QRegularExpression::CaseInsensitiveOption);
    if (measurement.match(column).hasMatch())
        return EDbFieldKind::Single;
    return GetBoundKind(column, stored);
}

int CSheetDataSet::TextSize(const QString& column, int declared)
{
    // A declared size wins even for the two special columns: Label declared with 80 gives 80,
    // without a size 255, and any other undeclared column gives 0.
    if (declared > 0)
        return declared;
    const bool cut = column.compare(QLatin1String("Label"), Qt::CaseInsensitive) == 0
                     || column.compare(QLatin1String("Comments"), Qt::CaseInsensitive) == 0;
    return cut ? 255 : 0;
}

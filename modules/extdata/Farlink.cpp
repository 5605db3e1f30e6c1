// The remote-data module's operations. The outside changes of a write run in one transaction;
// the local rows go only after the outside commit, so a failure leaves both sides as they were.
#include "Farlink.h"
#include "ArticleCode.h"
#include "LocalRows.h"
#include "RemoteDataSet.h"
#include "OdbcRemoteRows.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include <QHash>

namespace farlink {

namespace {

const QString kCaption = QStringLiteral("Farlink");

// %1 receives the text of the database error, filled in by ReadError; PutRemoteData fills
// kWriteError the same way.
const char* const kReadError =
    "Die ODBC Datenbank meldet einen Fehler:\n%1\n\nEine lokale Kopie der Arbeitsdaten zum Bearbeiten konnte nicht "
    "erstellt werden!\n\nSchließen Sie den Auftrag OHNE Änderungen vorzunehmen und versuchen Sie ihn dann erneut zu "
    "öffnen.";
const char* const kWriteError =
    "Ihre Änderungen konnten NICHT gespeichert werden!\n\nDie ODBC Datenbank meldete folgenden Fehler:\n%1\n\nWenn "
    "Sie den Vorgang abbrechen, bleiben Ihre Daten LOKAL gespeichert und beim nächstem\nÖffnen der Stückliste können "
    "Sie mit diesen Daten weiterarbeiten.";
const char* const kLocalRowsLeft =
    "Es sind noch lokale Daten dieser Stückliste gespeichert!\n\nWenn Sie mit OK weitermachen werden die lokale Daten "
    "überschrieben.\nWenn Sie Abbrechen, bleiben die lokale Daten zum Bearbeiten erhalten.";
const char* const kRowIdCounted =
    "ACHTUNG!\n\nDas Feld [RowID] darf kein Auto-Increment Feld sein!\nSchliessen Sie die Applikation und verwenden "
    "Sie Tabrix um dieses Problem zu beheben.\n";

// The messages hold umlauts as UTF-8 bytes, so they must be decoded as UTF-8; QLatin1String would
// garble them.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

void ReadError(const CDbException& e, int mode)
{
    Ask(Text(kReadError).arg(e.Text()),
        mode == 2 ? QStringLiteral("ODBC Datenbank Fehler") : QStringLiteral("Datenbank Fehler"), MB_OK | MB_ICONSTOP);
}

// The transactions of one write: the local one around the outside one. Whatever is not
// committed when it ends is rolled back, the outside side first.
class CWriteTransaction {
public:
    // If BeginTrans throws, the object never comes into being and its destructor does not run, so
    // nothing is rolled back that was not begun.
    explicit CWriteTransaction(CLocalRows& local) : m_local(local)
    {
        m_local.BeginTrans();
        m_bLocal = true;
    }
    // Runs on normal return and on an exception alike. Each side is touched only while its marker
    // is still set, so after CommitRemote and Commit nothing is left to do here. The outside
    // transaction was begun second and therefore ends first; in modes 0 and 1 the default outside
    // rows use the same connection as the local ones.
    ~CWriteTransaction()
    {
        if (m_pRemote)
            m_pRemote->Rollback();
        if (m_bLocal)
            m_local.Rollback();
    }
    // Keeps only a pointer, so `remote` must outlive this object: the write paths declare it
    // before the transaction. The pointer is set after BeginTrans, so a begin that fails is not
    // rolled back.
    void BeginRemote(CRemoteRows& remote)
    {
        remote.BeginTrans();
        m_pRemote = &remote;
    }
    void CommitRemote()
    {
        // The pointer is cleared only once the commit has succeeded; a commit that throws is still
        // rolled back by the destructor.
        m_pRemote->CommitTrans();
        m_pRemote = nullptr;
    }
    void Commit()
    {
        m_local.CommitTrans();
        m_bLocal = false;
    }

private:
    CLocalRows& m_local;
    CRemoteRows* m_pRemote = nullptr;
    bool m_bLocal = false;
};

// Shows the waiting text; a mode other than 0, 1 and 2 is refused with a message instead.
bool KnownMode(int mode)
{
    // PutRemoteData indexes its three titles with the mode after this check, so a new mode needs a
    // new title there as well.
    if (mode >= 0 && mode <= 2) {
        ShowStatus(_str(60814));
        return true;
    }
    Ask(FormatStr(60702, mode), kCaption, MB_OK | MB_ICONSTOP);
    return false;
}

// SheetTitle gives "#" and the id for a sheet it cannot find, so the text without a name appears
// only for a sheet whose own title is empty.
QString SavingText(const QString& title)
{
    return title.isEmpty() ? QStringLiteral("Speichere Daten in die ODBC Datenbank ...")
                           : QStringLiteral("Speichere [%1] in die ODBC Datenbank ...").arg(title);
}

} // namespace

// Defined here and not in the header, because the unique_ptr to CSheetLocalRows needs the complete
// type, which the header only declares.
CFarlink::CFarlink() = default;
CFarlink::~CFarlink() { Shutdown(); }

// Goes from the user to the used: m_local points into m_ownLocal, which holds a reference to the
// connection in m_db. Can be called repeatedly. The marks of the sheets already read stay; only
// InitRemoteData clears them.
void CFarlink::Shutdown()
{
    m_local = nullptr;
    m_ownLocal.reset();
    if (m_db)
        m_db->Close();
    m_db.reset();
    m_timing.SetClock(0);
}

// Starts from the switched-off state, so every refusal on the way leaves m_local null, and the
// transfers then return at once. The steps build on each other: settings, connection, checks of
// Sheet_Data, then the link to Remote_Data.
bool CFarlink::InitRemoteData()
{
    Shutdown();
    m_fetched.clear();
    QString key, value;
    m_settings.Read();
    if (!m_install.Read(&key, &value)) {
        Ask(FormatStr(60700, key, Excerpt(value)), kCaption, MB_OK | MB_ICONSTOP);
        return false;
    }
    const int readMode = m_settings.ReadMode();
    const int writeMode = m_settings.WriteMode();
    // One direction in mode 2 is enough to need the data source. A mode outside 0 to 2 is not
    // refused here but by KnownMode at the first transfer.
    if ((readMode == 2 || writeMode == 2) && m_install.m_sDsn.isEmpty()) {
        Ask(FormatStr(60700, QStringLiteral("DSN"), QString()), kCaption, MB_OK | MB_ICONSTOP);
        return false;
    }

    // The jobs database, held open while the module is loaded.
    auto db = std::make_unique<CDbConnection>();
    try {
        db->Open(GetJobsDatabaseName());
    } catch (const CDbException&) {
        return false;
    }
    // Taken over only after Open has succeeded, so m_db is either null or an open connection.
    m_db = std::move(db);
    m_ownLocal = std::make_unique<CSheetLocalRows>(*m_db);
    m_local = m_ownLocal.get();

    bool result = true;
    try {
        if (m_ownLocal->IsSheetDataLinked()) {
            // The link stays: nothing is changed on the user's database.
            Ask(_str(60703), QStringLiteral("Tabelle nicht lokal"), MB_OK | MB_ICONSTOP);
            result = false;
        } else if (m_ownLocal->IsRowIdCounted()) {
            Ask(Text(kRowIdCounted), QStringLiteral("Falsche Feld-Attribute entdeckt"), MB_OK | MB_ICONSTOP);
            result = false;
        }
    } catch (const CDbException&) {
        // The checks could not be made; the transfers report their own errors.
    }

    // Modes 0 and 1 work on Remote_Data: the file standing for the outside table is linked in.
    const bool jetModes = (readMode == 0 || readMode == 1 || writeMode == 0 || writeMode == 1);
    // Read mode 2 with write mode 1 needs the data source and Remote_Data both; with 2 for both
    // directions this step is skipped. Without a configured file, a Remote_Data table already
    // present in the jobs database is enough.
    if (result && jetModes) {
        QString why;
        if (!m_install.m_sRemoteFile.isEmpty()) {
            if (!CRemoteDataSet::Link(m_db->GetName(), m_install.m_sRemoteFile, &why)) {
                Ask(FormatStr(60700, QStringLiteral("Remote File"), why), kCaption, MB_OK | MB_ICONSTOP);
                result = false;
            }
        } else if (!m_db->TableExists(QStringLiteral("Remote_Data"))) {
            Ask(FormatStr(60700, QStringLiteral("Remote File"), QString()), kCaption, MB_OK | MB_ICONSTOP);
            result = false;
        }
    }
    if (!result) {
        Shutdown();
        return false;
    }
    // The clock is set last, so a refused start leaves it at the 0 that Shutdown gave it.
    m_timing.SetClock(m_settings.Clock());
    return true;
}

// Gives the caller a new object on each call. Its callers run inside a try for CDbException, so a
// failure to open ends in the same message as a failed transfer.
std::unique_ptr<CRemoteRows> CFarlink::OpenRemote(int mode)
{
    if (m_openRemote)
        return m_openRemote(mode);
    if (mode == 2)
        return std::make_unique<COdbcRemoteRows>(m_install.m_sDsn, m_install.m_sTable);
    if (!m_db)
        throw CDbException(CDbException::ObjectInvalid, QStringLiteral("The jobs database is not open."));
    return std::make_unique<CRemoteDataSet>(*m_db);
}

// A failed lookup does not stop a transfer: sheet 17 is then called "#17". The callers must look
// at `found` before using `sheet`; PutRemoteData passes null instead, which makes the article code
// "?".
QString CFarlink::SheetTitle(int sheetId, CSheetInfo& sheet, bool& found)
{
    found = false;
    try {
        found = m_local && m_local->FindSheet(sheetId, sheet);
    } catch (const CDbException&) {
        found = false;
    }
    return found ? sheet.m_Title : QStringLiteral("#%1").arg(sheetId);
}

// Turns a local row into the one written outside. Order, Firma and Uebernahme have no counterpart
// among the local columns read, so they are set here, and Aux3 is replaced by a newly built code.
// Order 0 stands for inserted rows; WriteQuick puts the existing outside value back for an update.
CRemoteData CFarlink::Outgoing(const CRemoteData& local, const CSheetInfo* sheet)
{
    CRemoteData r = local;
    r.m_Order = 0;
    r.m_Firma = QString::number(g_nCompanyID);
    r.m_Uebernahme = false;
    r.m_Aux3 = BuildArticleCode(local, sheet, m_settings.Ini(), m_settings.CodeVariant());
    return r;
}

void CFarlink::DeleteLocal(int sheetId)
{
    CWriteTransaction tx(*m_local);
    m_local->DeleteRows(sheetId);
    tx.Commit();
}

// Local rows still present, such as those of a cancelled write, are deleted only after the user
// agrees. Keeping them returns true without reading and leaves m_fetched as it was, so writing
// them back still depends on an earlier complete read or on MarkFetched.
bool CFarlink::GetRemoteData(int sheetId, bool* keepLocal)
{
    if (keepLocal)
        *keepLocal = false;
    if (!m_local)
        return false;
    CWaitCursor wait;
    const int mode = m_settings.ReadMode();
    if (!KnownMode(mode))
        return false;
    m_nRows = 0;
    m_timing.StartTiming(mode == 2 ? QStringLiteral("GetRemoteData ODBC") : QStringLiteral("GetRemoteData Jet"));
    m_timing.TimingStep(QStringLiteral("find sheet"));
    CSheetInfo sheet;
    bool found = false;
    const QString title = SheetTitle(sheetId, sheet, found);

    try {
        if (m_local->CountRows(sheetId) > 0) {
            // The waiting text is taken down before the question, and the path that keeps the rows
            // returns without another ClearStatus.
            ClearStatus();
            if (Ask(Text(kLocalRowsLeft), QStringLiteral("ACHTUNG"), MB_OKCANCEL | MB_ICONSTOP) != IDOK) {
                if (keepLocal)
                    *keepLocal = true;
                return true;
            }
            m_timing.TimingStep(QStringLiteral("delete local"));
            DeleteLocal(sheetId);
        }
    } catch (const CDbException& e) {
        ReadError(e, mode);
        m_timing.ReportTiming(0);
        ClearStatus();
        return false;
    }
    // From here on the sheet counts as read only when every row arrives.
    m_fetched.remove(sheetId);
    const bool ok = ReadPath(sheetId, title, mode);
    m_timing.ReportTiming(m_nRows);
    ClearStatus();
    return ok;
}

bool CFarlink::ReadPath(int sheetId, const QString& title, int mode)
{
    try {
        std::unique_ptr<CRemoteRows> remote;
        int count = 0;
        if (mode == 2) {
            m_timing.TimingStep(QStringLiteral("opening local"));
            m_timing.TimingStep(QStringLiteral("opening remote"));
            remote = OpenRemote(mode);
            m_timing.TimingStep(QStringLiteral("get recordcount"));
            // In mode 2 the count only sizes the progress display, so a failing count falls back
            // to 1000 and the read goes on. In modes 0 and 1 the same failure ends the read.
            count = 1000;
            try {
                count = remote->CountRows(sheetId);
            } catch (const CDbException&) {
                count = 1000;
            }
        } else {
            m_timing.TimingStep(QStringLiteral("opening Jet"));
            remote = OpenRemote(mode);
            m_timing.TimingStep(QStringLiteral("get reocrds"));
            count = remote->CountRows(sheetId);
        }
        // The copy is one local transaction: a read cut short leaves no half sheet behind.
        CWriteTransaction tx(*m_local);
        // Without qMax a count of -1 would become 4294967295 as a DWORD.
        CProgressScope progress(QStringLiteral("Lade [%1] von der ODBC Datenbank ...").arg(title), DWORD(qMax(count, 0)));
        m_timing.TimingStep(mode == 2 ? QStringLiteral("copying direct") : QStringLiteral("copying"));
        int copied = 0;
        // An exception from InsertRow leaves through ReadRows, and `tx` then takes back the rows
        // copied so far.
        remote->ReadRows(sheetId, [&](const CRemoteData& row) {
            m_local->InsertRow(row);
            ++copied;
            ShowProgress(DWORD(copied), QString());
        });
        // The commit comes before the mark: were the sheet marked first and the commit failed, a
        // later write could remove outside rows on the strength of an incomplete copy.
        tx.Commit();
        m_nRows = copied;
        m_fetched.insert(sheetId);
        return true;
    } catch (const CDbException& e) {
        m_nRows = 0;
        ReadError(e, mode);
        return false;
    }
}

// Refuses a sheet that is not marked as read, because both write paths delete outside rows that
// have no local counterpart. Returns 0 for a refusal or when the user gives up; the local rows
// then stay.
int CFarlink::PutRemoteData(int sheetId, int flag)
{
    if (!m_local)
        return 0;
    CWaitCursor wait;
    const int mode = m_settings.WriteMode();
    if (!KnownMode(mode))
        return 0;
    static const char* const titles[] = {"PutRemoteData Safe", "PutRemoteData Quick", "PutRemoteData ODBC"};
    m_timing.StartTiming(QLatin1String(titles[mode]));
    m_timing.TimingStep(QStringLiteral("find sheet"));
    CSheetInfo sheet;
    bool found = false;
    const QString title = SheetTitle(sheetId, sheet, found);
    if (!IsFetched(sheetId)) {
        ClearStatus();
        Ask(FormatStr(60701, title), kCaption, MB_OK | MB_ICONSTOP);
        return 0;
    }
    // Each round reads the local rows again and opens its own transactions. The counter is reset
    // because a failure after 40 rows followed by a full write of 100 would otherwise report 140.
    for (;;) {
        m_nRows = 0;
        try {
            if (mode == 0)
                WriteSafe(sheetId, found ? &sheet : nullptr, title, flag);
            else
                WriteQuick(sheetId, found ? &sheet : nullptr, title, flag, mode == 2);
            break;
        } catch (const CDbException& e) {
            // Unwinding has already rolled back whatever was not committed, so no transaction
            // stays open while the message waits for an answer.
            ClearStatus();
            if (Ask(Text(kWriteError).arg(e.Text()), QStringLiteral("Fehler beim Speichern"),
                    MB_RETRYCANCEL | MB_ICONSTOP) != IDRETRY) {
                m_timing.StartTiming(QString());
                return 0;
            }
        }
    }
    if (m_nRows > 0)
        m_timing.ReportTiming(m_nRows);
    ClearStatus();
    return 1;
}

// Replaces the sheet's outside rows as a whole: all are deleted, then each local row is inserted
// with Order 0. Flags 1 and 2 do the same here; with flag 0 the outside is not even opened. If
// there are no local rows, the outside ones are still deleted.
void CFarlink::WriteSafe(int sheetId, const CSheetInfo* sheet, const QString& title, int flag)
{
    m_timing.TimingStep(QStringLiteral("open local"));
    const QVector<CRemoteData> rows = m_local->ReadRows(sheetId);
    std::unique_ptr<CRemoteRows> remote;
    if (flag != 0)
        remote = OpenRemote(0);
    CWriteTransaction tx(*m_local);
    if (remote) {
        tx.BeginRemote(*remote);
        m_timing.TimingStep(QStringLiteral("delete remote"));
        ShowStatus(_str(60815));
        remote->DeleteRows(sheetId);
        m_timing.TimingStep(QStringLiteral("open remote"));
        if (!rows.isEmpty()) {
            CProgressScope progress(SavingText(title), DWORD(rows.size()));
            m_timing.TimingStep(QStringLiteral("copy safe"));
            for (const CRemoteData& row : rows) {
                remote->InsertRow(Outgoing(row, sheet));
                ++m_nRows;
                ShowProgress(DWORD(m_nRows), QString());
            }
        }
        // Must come before the local delete: should that fail afterwards, the local rows are
        // rolled back into place and can be written again.
        tx.CommitRemote();
    }
    m_timing.TimingStep(QStringLiteral("delete local"));
    ShowStatus(_str(60816));
    m_local->DeleteRows(sheetId);
    tx.Commit();
}

// Brings the outside rows into line with the local ones by RowID. With local rows 1, 2, 3, outside
// rows 2, 3, 4, only row 3 changed and flag 1, row 4 is deleted, 2 left alone, 3 updated and 1
// inserted; m_nRows is then 2.
void CFarlink::WriteQuick(int sheetId, const CSheetInfo* sheet, const QString& title, int flag, bool direct)
{
    const int mode = direct ? 2 : 1;
    m_timing.TimingStep(QStringLiteral("open local"));
    const QVector<CRemoteData> rows = m_local->ReadRows(sheetId);
    // Local changes are dropped without opening the outside table. m_nRows stays 0, so
    // PutRemoteData reports no timing.
    if (!rows.isEmpty() && flag == 0) {
        m_timing.TimingStep(QStringLiteral("delete local"));
        ShowStatus(_str(60816));
        DeleteLocal(sheetId);
        return;
    }
    m_timing.TimingStep(direct ? QStringLiteral("open remote ODBC") : QStringLiteral("open remote"));
    std::unique_ptr<CRemoteRows> remote = OpenRemote(mode);
    CWriteTransaction tx(*m_local);
    tx.BeginRemote(*remote);
    if (rows.isEmpty()) {
        // Nothing local: the sheet's outside rows go (the sheet was read completely).
        m_timing.TimingStep(QStringLiteral("delete remote"));
        ShowStatus(_str(60815));
        remote->DeleteRows(sheetId);
        tx.CommitRemote();
        tx.Commit();
        return;
    }
    if (direct)
        m_timing.TimingStep(QStringLiteral("get recordcount"));
    CProgressScope progress(SavingText(title), DWORD(rows.size()));
    // Maps a RowID to its index in `rows`; `matched` runs parallel to `rows` and later shows which
    // local rows have no outside partner.
    QHash<int, int> byRowId;
    for (int i = 0; i < rows.size(); ++i)
        byRowId.insert(rows[i].m_RowID, i);
    // The outside rows are read whole first: the driver's cursor is not kept open while the
    // same table is changed.
    QVector<CRemoteData> outside;
    remote->ReadRows(sheetId, [&outside](const CRemoteData& row) { outside.append(row); });
    m_timing.TimingStep(direct ? QStringLiteral("copy direct") : QStringLiteral("copy quick"));
    QVector<bool> matched(rows.size(), false);
    int moved = 0;
    for (const CRemoteData& o : outside) {
        const auto it = byRowId.constFind(o.m_RowID);
        if (it == byRowId.constEnd()) {
            // The sheet was read completely, so a RowID missing locally means the row was removed
            // since then.
            remote->DeleteRow(sheetId, o.m_RowID);
            continue;
        }
        if (matched[*it])
            continue;   // a second outside row of one RowID: the first one carries the row
        matched[*it] = true;
        // The row as it stands locally (its article code as read) against the outside one.
        if (flag == 2 || !SameRow(rows[*it], o)) {
            CRemoteData out = Outgoing(rows[*it], sheet);
            out.m_Order = o.m_Order;   // the outside order is not ours to change
            remote->UpdateRow(out);
            ++m_nRows;
        }
        // `moved` counts handled rows for the display, unchanged ones included, while m_nRows
        // counts only rows written.
        ShowProgress(DWORD(++moved), QString());
    }
    // What is still unmatched exists only locally and is inserted, keeping the Order 0 from
    // Outgoing.
    for (int i = 0; i < rows.size(); ++i) {
        if (matched[i])
            continue;
        remote->InsertRow(Outgoing(rows[i], sheet));
        ++m_nRows;
        ShowProgress(DWORD(++moved), QString());
    }
    tx.CommitRemote();
    m_local->DeleteRows(sheetId);
    tx.Commit();
}

// Depends neither on the modes nor on the sheets read, only on the open jobs database. A failure
// is shown but not passed on to the caller.
void CFarlink::CloseRemoteData(int jobId)
{
    if (!m_local)
        return;
    ShowStatus(QStringLiteral("ODBC Auftrag %1 wird aktualisiert ...").arg(jobId));
    try {
        m_local->RaiseJobNumber(jobId);
    } catch (const CDbException& e) {
        // The error text is filled in last, so a percent marker inside it is not taken for a
        // placeholder.
        Ask(QStringLiteral("ACHTUNG!\n\nDas Feld „LfdNr“ im Auftrag %1 konnte nicht aktualisiert werden.\n%2")
                .arg(jobId)
                .arg(e.Text()),
            QStringLiteral("Fehler beim Aktualisieren"), MB_OK | MB_ICONSTOP);
    }
    ClearStatus();
}

} // namespace farlink

#include "jobs/JobXml.h"
#include "host/HostHelpers.h"
#include "host/ProgressDlg.h"
#include "script/ScriptError.h"
#include "catalog/Catalog.h"
#include "exchange/FileValues.h"
#include "jobs/JobsSets.h"
#include "jobs/UGSheet.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/ProgramState.h"
#include "platform/UserAbort.h"
#include "platform/UserInterface.h"
#include "platform/Workstation.h"
#include "platform/XmlDocument.h"
#include "platform/db/DbException.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <optional>

namespace {

const char* const kExportCaption = "XML Export";
const char* const kImportCaption = "XML Import";

// The characters the new-job dialog refuses; a new job from a file is held to the same rule.
const QString kForbiddenTitleChars = QStringLiteral("\\/*?!\"'.");

// Columns drawn or kept by the jobs database itself, never taken from a file. A new job keeps
// what CJobsSet::AddNew gives it: its own dates, the catalogue's measurement scheme, open, and
// the signature of its own calculation basis (the file's would make its sheets look current).
const QStringList kJobSkip = {QStringLiteral("JobID"),   QStringLiteral("Sheets"),   QStringLiteral("qmKanal"),
                              QStringLiteral("qmForm"),  QStringLiteral("Created"),  QStringLiteral("Modified"),
                              QStringLiteral("AufmassID"), QStringLiteral("Offen"),  QStringLiteral("Signature")};
const QStringList kSheetSkip = {QStringLiteral("JobID"), QStringLiteral("SheetID"), QStringLiteral("Stat")};
const QStringList kRowSkip = {QStringLiteral("SheetID"), QStringLiteral("RowID")};
// The row status bits a file may carry: the checks still pending, the checks that failed and the
// two marks. Any other bit means nothing to the sheet.
constexpr UINT kRowStatusBits = RS_PENDING | RS_FAILED | RS_MARK1 | RS_MARK2;

QString Shortest(double d) { return QString::number(d, 'g', QLocale::FloatingPointShortest); }

void Message(const QString& text, const char* caption, UINT type) { Ask(text, QString::fromLatin1(caption), type); }

}  // namespace

// The import's progress: nothing shows for its first moments, then the progress window (caption
// 1080) with the part of the file read, then of the rows stored, and Cancel. While it shows,
// waiting events go through about every 50 ms (timers wait until the import has ended, as their
// handlers may want the jobs database). A stop asked for (Cancel, Esc, the program's close,
// SIGTERM before the window shows) holds until the import has ended.
class CJobXmlProgress {
public:
    explicit CJobXmlProgress(int delay) : m_nDelay(delay) { m_clock.start(); }

    void Phase(const QString& text, qint64 total)
    {
        m_sText = text;
        m_nTotal = qMax<qint64>(1, total);
        if (m_pRun)
            m_pRun->Start(text, kScale);
    }
    // The position reached; true when the import is to stop.
    bool Poll(qint64 pos)
    {
        if (m_bStop || ProgramEndRequested())
            return m_bStop = true;
        if (m_clock.elapsed() < m_nDelay)
            return false;
        if (!m_pRun) {
            m_pRun = std::make_unique<CRunProgress>(1080);
            m_pRun->Start(m_sText, kScale);
        }
        if (!m_events.isValid() || m_events.elapsed() >= 50) {
            m_events.start();
            m_pRun->Move(DWORD(qBound<qint64>(0, pos, m_nTotal) * kScale / m_nTotal));
            if (m_pRun->Window())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers);
        }
        return m_bStop = m_pRun->StopRequested();
    }
    // Closes the window (before a box); a later poll shows it again.
    void End() { m_pRun.reset(); }

private:
    static constexpr DWORD kScale = 1000;
    int m_nDelay;
    QElapsedTimer m_clock;
    QElapsedTimer m_events;   // since waiting events last went through
    std::unique_ptr<CRunProgress> m_pRun;
    QString m_sText;
    qint64 m_nTotal = 1;
    bool m_bStop = false;
};

CJobXml::CJobXml(CDbConnection& db) : m_db(db)
{
    m_catalogAttr = [](const QString& name) { return GetCatalog().GetCatalogAttr(name); };
}

CJobXml::~CJobXml() = default;

QString CJobXml::ProposedName(const QDate& date)
{
    return QStringLiteral("Job-%1.xml").arg(date.toString(QStringLiteral("dd-MM-yy")));
}

QString CJobXml::ValueText(const QVariant& value, const CDbFieldInfo& field)
{
    if (value.isNull())
        return QString();
    switch (field.kind) {
    case EDbFieldKind::Single:
        // The float as stored, so 1.1 is written "1.1".
        return Shortest(value.typeId() == QMetaType::Float ? DbFloatStorage(value.toFloat()) : value.toDouble());
    case EDbFieldKind::DateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    case EDbFieldKind::Binary:
    case EDbFieldKind::Unknown:
        return QString();
    default:
        return FileValueText(value, field.kind);
    }
}

bool CJobXml::TextValue(const QString& text, const CDbFieldInfo& field, QVariant* value)
{
    if (field.kind == EDbFieldKind::Binary || field.kind == EDbFieldKind::Unknown || text.trimmed().isEmpty())
        return false;
    return FileTextToValue(text, field, ETextFit::Refuse, *value, nullptr);
}

// ---- export ------------------------------------------------------------------------------------

void CJobXml::WriteRecord(CXmlElement& element, CDbRecordset& set)
{
    for (int i = 0; i < set.GetFieldCount(); ++i) {
        try {
            const CDbFieldInfo info = set.GetFieldInfo(i);
            const QString text = ValueText(set.GetFieldValue(i), info);
            if (!text.isEmpty())
                element.SetAttribute(info.name, text);
        } catch (const CXmlError&) {
            ++m_nErrors;
        } catch (const CDbException&) {
            ++m_nErrors;
        }
    }
}

bool CJobXml::WriteJob(CXmlElement& root, int jobID, const QVector<int>& sheets, bool allSheets)
{
    CDbRecordset job(&m_db);
    job.m_strFilter = QStringLiteral("JobID = ?");
    job.m_params = {jobID};
    job.Open(CDbRecordset::dbOpenSnapshot, QStringLiteral("Jobs"));
    if (job.IsEOF())
        return false;
    CXmlElement jobElement(root.InsertChild(-1, QStringLiteral("Job")));
    WriteRecord(jobElement, job);

    auto writeSheets = [&](CDbRecordset& sheet) {
        for (; !sheet.IsEOF(); sheet.MoveNext()) {
            CJobsWaitCursor wait;
            CXmlElement sheetElement(jobElement.InsertChild(-1, QStringLiteral("Sheet")));
            WriteRecord(sheetElement, sheet);
            CDbRecordset rows(&m_db);
            rows.m_strFilter = QStringLiteral("SheetID = ?");
            rows.m_params = {sheet.GetFieldValue(QStringLiteral("SheetID"))};
            rows.Open(CDbRecordset::dbOpenForwardOnly, QStringLiteral("Sheet_Data"));
            for (; !rows.IsEOF(); rows.MoveNext()) {
                CXmlElement rowElement(sheetElement.InsertChild(-1, QStringLiteral("Row")));
                WriteRecord(rowElement, rows);
            }
        }
    };
    CDbRecordset sheet(&m_db);
    if (allSheets) {
        sheet.m_strFilter = QStringLiteral("JobID = ?");
        sheet.m_params = {jobID};
        sheet.Open(CDbRecordset::dbOpenSnapshot, QStringLiteral("Sheets"));
        writeSheets(sheet);
        return true;
    }
    for (int sheetID : sheets) {
        sheet.m_strFilter = QStringLiteral("JobID = ? AND SheetID = ?");
        sheet.m_params = {jobID, sheetID};
        if (sheet.IsOpen())
            sheet.Requery();
        else
            sheet.Open(CDbRecordset::dbOpenSnapshot, QStringLiteral("Sheets"));
        writeSheets(sheet);
    }
    return true;
}

bool CJobXml::Export(const QVector<CItem>& selection, const QString& path, const QDateTime& now)
{
    m_nErrors = 0;
    if (selection.isEmpty())
        return false;
    CXmlDocument doc;
    if (!doc.LoadXML(QStringLiteral("<Root></Root>"))) {
        Message(QStringLiteral("Failed to create XML document!"), kExportCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    try {
        CXmlElement root(doc.GetRootElement());
        root.SetAttribute(QStringLiteral("Application"), QStringLiteral("Kestrin 3D Factory"));
        root.SetAttribute(QStringLiteral("Version"), QStringLiteral("1.109"));
        root.SetAttribute(QStringLiteral("Copyright"), QStringLiteral("Copyright (c) Orvik. All rights reserved."));
        root.SetAttribute(QStringLiteral("Company"), QStringLiteral("Orvik"));
        root.SetAttribute(QStringLiteral("User"), GetLoginName().left(49));
        root.SetAttribute(QStringLiteral("Date"), QLocale::c().toString(now, QStringLiteral("dddd, MMMM dd, yyyy")));

        CXmlElement catalog(root.InsertChild(-1, QStringLiteral("Catalog")));
        const char* const attrs[][2] = {{"Name", "Catalog Name"},       {"Info", "Catalog Info"},
                                        {"Version", "Catalog Version"}, {"Company", "Company Name"},
                                        {"Address", "Company Address"}, {"Telephone", "Company Telephone"},
                                        {"FAX", "Company FAX"}};
        for (int i = 0; i < 7; ++i) {
            try {
                catalog.SetAttribute(QLatin1String(attrs[i][0]), m_catalogAttr(QLatin1String(attrs[i][1])));
            } catch (...) {
                if (i < 4)
                    throw;
                break;  // the company's address lines are optional
            }
        }

        if (selection.first().sheetID) {
            // A sheet first: the selected sheets of its job, each once.
            const int jobID = selection.first().jobID;
            QVector<int> sheets;
            for (const CItem& item : selection)
                if (item.sheetID && item.jobID == jobID && !sheets.contains(item.sheetID))
                    sheets.append(item.sheetID);
            WriteJob(root, jobID, sheets, false);
        } else {
            QSet<int> written;
            for (const CItem& item : selection) {
                if (written.contains(item.jobID))
                    continue;
                written.insert(item.jobID);
                WriteJob(root, item.jobID, {}, true);
            }
        }
    } catch (const std::exception& e) {
        // The file named, and why nothing was written to it (the job list could not be read).
        Message(FormatStr(10111, QStringLiteral("%1\n%2").arg(path, ExceptionText(e))), kExportCaption,
                MB_OK | MB_ICONWARNING);
        return false;
    }
    if (!doc.Save(path)) {
        Message(FormatStr(60426, QStringLiteral("%1\n%2").arg(path, doc.LastError())), kExportCaption,
                MB_OK | MB_ICONWARNING);
        return false;
    }
    Message(_str(1097), kExportCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

// ---- import ------------------------------------------------------------------------------------

QString CJobXml::Text(const CXmlElement& element, const QString& name)
{
    QString text = element.GetAttribute(name);
    DropControlCharacters(text);   // counted where the record reads it
    return text;
}

void CJobXml::ReadRecord(const CXmlElement& element, CDbRecordset& set, const QStringList& skip)
{
    const int count = element.GetAttributeCount();
    for (int i = 0; i < count; ++i) {
        const QString name = element.GetAttributeName(i);
        const int index = set.GetFieldIndex(name);
        if (index < 0) {
            ++m_nErrors;
            continue;
        }
        CDbFieldInfo info = set.GetFieldInfo(index);
        if (skip.contains(info.name, Qt::CaseInsensitive) || info.primaryKey)
            continue;
        // A number is held to what the record's member holds (a 16-bit amount, a float thickness).
        info.kind = set.GetBoundKind(info.name, info.kind);
        QString text = element.GetAttributeValue(i);
        m_nDropped += DropControlCharacters(text);
        QVariant value;
        if (!TextValue(text, info, &value)) {
            ++m_nErrors;
            continue;
        }
        try {
            set.SetFieldValue(info.name, value);
        } catch (const CDbException&) {
            ++m_nErrors;
        }
    }
}

void CJobXml::PollStop()
{
    if (m_pProgress->Poll(m_nRows))
        throw CUserAbort();
}

int CJobXml::ImportJob(const CXmlElement& job)
{
    const QString title = Text(job, QStringLiteral("Job_Title"));
    CJobsSet jobs(&m_db);
    jobs.Open();
    // A job the import makes is stored in the transaction of its first sheet, so that a kill or
    // a power cut while that sheet is stored leaves no job the import made without a sheet.
    std::optional<CDbTransaction> newJob;
    bool made = false;
    if (!jobs.FindJob(title)) {
        // A new job is held to the new-job dialog's rule, so a title never reads as a file name.
        bool valid = CJobsSet::IsValidTitle(title);
        for (QChar c : kForbiddenTitleChars)
            valid = valid && !title.contains(c);
        if (!valid) {
            ++m_nErrors;
            return 0;
        }
        newJob.emplace(m_db);
        jobs.AddNew();
        ReadRecord(job, jobs, kJobSkip);
        jobs.m_Job_Title = title;
        const int id = jobs.m_JobID;
        jobs.Update();
        if (!jobs.FindJob(id))
            throw CDbException(0, QStringLiteral("the new job was not stored"));
        made = true;
    }
    const int jobID = jobs.m_JobID;
    m_nJob = jobID;
    m_nSheetsBefore = m_nSheets;
    // A job made just now has no window.
    if (m_closeJob && !made)
        m_closeJob(jobID);

    CSheetsSet sheets(&m_db);
    sheets.m_strFilter = QStringLiteral("JobID = ?");
    sheets.m_params = {jobID};
    sheets.Open();
    CSheetDataSet rows(&m_db);
    rows.Open(CDbRecordset::dbOpenDynaset, QString(), CDbRecordset::dbAppendOnly);

    try {
        for (int s = 0; s < job.GetChildCount(); ++s) {
            const CXmlElement sheet(job.GetChild(s));
            if (sheet.GetBaseName() != QLatin1String("Sheet"))
                continue;
            PollStop();
            CDbTransaction transaction(m_db);
            bool stored = false;
            try {
                const QString sheetTitle = Text(sheet, QStringLiteral("Sheet_Title"));
                // A protected sheet, or one another workstation has open, stays beside the new one.
                if (sheets.FindFirst(QStringLiteral("Sheet_Title = ?"), {sheetTitle}) && !sheets.IsReadOnly(false)
                    && !sheets.IsLockedByUser())
                    sheets.Delete(&jobs, true);
                sheets.AddNew(&jobs, false);
                ReadRecord(sheet, sheets, kSheetSkip);
                sheets.m_Stat = 0;
                sheets.SetFieldValue(QStringLiteral("Stat"), 0);
                const int sheetID = sheets.m_SheetID;
                sheets.Update(&jobs);
                for (int r = 0; r < sheet.GetChildCount(); ++r) {
                    const CXmlElement row(sheet.GetChild(r));
                    if (row.GetBaseName() != QLatin1String("Row"))
                        continue;
                    // A stop leaves this sheet out: its transaction is rolled back as the stop passes.
                    ++m_nRows;
                    PollStop();
                    rows.AddNew(nullptr);
                    ReadRecord(row, rows, kRowSkip);
                    rows.m_Status = qint32(UINT(rows.m_Status) & kRowStatusBits);
                    rows.m_SheetID = sheetID;
                    rows.Update();
                }
                transaction.Commit();
                stored = true;
            } catch (const CDbException& e) {
                transaction.Rollback();
                // A sheet the database refuses leaves the new job to the file's next sheets; a job
                // whose transaction the engine ended with the sheet's is not stored, and the
                // import ends with the sheet's reason.
                if (newJob) {
                    bool jobStored = true;
                    try {
                        newJob->Commit();
                    } catch (const CDbException&) {
                        jobStored = false;
                    }
                    newJob.reset();
                    if (!jobStored)
                        throw e;
                }
                jobs.RefreshCurrent();
                if (sheets.GetEditMode() != CDbRecordset::dbEditNone)
                    sheets.CancelUpdate();
                if (rows.GetEditMode() != CDbRecordset::dbEditNone)
                    rows.CancelUpdate();
                sheets.Requery();
                Message(FormatStr(1413, e.Text()), kImportCaption, MB_OK | MB_ICONWARNING);
            }
            if (stored) {
                // A commit that fails here ends the import (1142); the new job goes with the sheet.
                if (newJob) {
                    newJob->Commit();
                    newJob.reset();
                }
                ++m_nSheets;
            }
        }
        // A job of the file without a sheet is stored as it stands.
        if (newJob) {
            newJob->Commit();
            newJob.reset();
        }
    } catch (const CUserAbort&) {
        // Stopped before a sheet of a job it made was stored: the job goes too (with its first
        // sheet's transaction, or by itself when an earlier sheet of it was refused).
        if (newJob)
            newJob->Rollback();
        else if (made && m_nSheets == m_nSheetsBefore && jobs.FindJob(jobID))
            jobs.Delete();
        throw;
    }
    return jobID;
}

QVector<int> CJobXml::Import(const QString& path)
{
    QVector<int> imported;
    CXmlDocument doc;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        Message(FormatStr(10108, path), kImportCaption, MB_OK | MB_ICONWARNING);
        return imported;
    }
    const QString file = QDir::toNativeSeparators(path);
    m_pProgress = std::make_unique<CJobXmlProgress>(m_nProgressDelay);
    struct CEnd {
        std::unique_ptr<CJobXmlProgress>& p;
        ~CEnd() { p.reset(); }
    } end{m_pProgress};
    m_pProgress->Phase(FormatStr(61182, file), info.size());
    const bool loaded = doc.Load(path, [this](qint64 read, qint64) { return m_pProgress->Poll(read); });
    m_pProgress->End();
    if (!loaded) {
        if (doc.Stopped()) {
            Message(FormatStr(61184, file), kImportCaption, MB_OK | MB_ICONINFORMATION);
            return imported;
        }
        const QString where = doc.ErrorLine() > 0
                                  ? QStringLiteral("%1 (%2:%3)").arg(doc.LastError()).arg(doc.ErrorLine()).arg(doc.ErrorColumn())
                                  : doc.LastError();
        Message(FormatStr(60425, path, where), kImportCaption, MB_OK | MB_ICONWARNING);
        return imported;
    }
    const CXmlElement root(doc.GetRootElement());
    const CXmlElement catalog(root.SelectSingleNode(QStringLiteral("Catalog")));
    const QString name = catalog.GetAttribute(QStringLiteral("Name"));
    const QString version = catalog.GetAttribute(QStringLiteral("Version"));
    if (name != m_catalogAttr(QStringLiteral("Catalog Name")) || version != m_catalogAttr(QStringLiteral("Catalog Version"))) {
        if (Ask(FormatStr(10095, QStringLiteral("%1 Version %2").arg(Excerpt(name), Excerpt(version))), QString::fromLatin1(kImportCaption),
                MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2 | MB_ESCAPENO)
            != IDYES)
            return imported;
    }
    m_nErrors = 0;
    m_nDropped = 0;
    m_nSheets = 0;
    m_nRows = 0;
    m_nJob = 0;
    // The rows to store, for the progress.
    qint64 rows = 0;
    const CXmlNodeList sheets(root.SelectNodes(QStringLiteral("Job/Sheet")));
    for (int i = 0; i < sheets.GetLength(); ++i)
        rows += CXmlElement(sheets.GetItem(i)).GetChildCount();
    m_pProgress->Phase(FormatStr(61183, file), rows);
    try {
        for (int i = 0; i < root.GetChildCount(); ++i) {
            const CXmlElement job(root.GetChild(i));
            if (job.GetBaseName() != QLatin1String("Job"))
                continue;
            PollStop();
            CJobsWaitCursor wait;
            if (const int id = ImportJob(job))
                imported.append(id);
        }
    } catch (const CUserAbort&) {
        m_pProgress->End();
        if (m_nJob && m_nSheets > m_nSheetsBefore && !imported.contains(m_nJob))
            imported.append(m_nJob);
        Message(FormatStr(61185, file, m_nSheets), kImportCaption, MB_OK | MB_ICONINFORMATION);
        return imported;
    } catch (const CDbException& e) {
        m_pProgress->End();
        Message(_str(1142) + QStringLiteral("\n\n") + e.Text(), kImportCaption, MB_OK | MB_ICONWARNING);
        return imported;
    } catch (const std::exception& e) {
        m_pProgress->End();
        Message(_str(1142) + QStringLiteral("\n\n") + QString::fromUtf8(e.what()), kImportCaption, MB_OK | MB_ICONWARNING);
        return imported;
    }
    m_pProgress->End();
    if (m_nErrors)
        Message(FormatStr(1075, m_nErrors), kImportCaption, MB_OK | MB_ICONWARNING);
    else
        Message(_str(1078), kImportCaption, MB_OK | MB_ICONINFORMATION);
    if (m_nDropped)
        Message(FormatStr(60885, m_nDropped), kImportCaption, MB_OK | MB_ICONWARNING);
    return imported;
}

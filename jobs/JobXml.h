// Job files: selected jobs or sheets with all their rows written into one XML file, and such a
// file read back into the jobs database. Every column of Jobs, Sheets and Sheet_Data travels as
// an attribute named like the column; values are written locale-free (dates
// "yyyy-MM-ddTHH:mm:ss", numbers in the shortest form that reads back to the same value, Yes/No
// "-1"/"0") and read in those forms and in the older ones ("dd.mm.yy" dates, "%f" numbers).
//
// On import ids are always drawn new, sheets of the same title are replaced unless they are
// protected or held by another workstation, each sheet is stored in its own transaction (a new
// job in its first sheet's, so that a kill leaves no job the import made without a sheet), and
// values that cannot be stored are counted, not fatal. An import that lasts shows its progress
// (the file read, then the rows stored) with Cancel; Cancel and the program's close (SIGTERM)
// stop it between two pieces of the file or two rows, the sheet being stored then rolled back.
#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

class CDbConnection;
class CXmlElement;
class CDbRecordset;
class CJobXmlProgress;
struct CDbFieldInfo;

class CJobXml {
public:
    // One selected tree item: a job (sheetID 0) or a sheet of it.
    struct CItem {
        int jobID = 0;
        int sheetID = 0;
    };

    explicit CJobXml(CDbConnection& db);
    ~CJobXml();

    // "Job-dd-mm-yy.xml" of the date.
    static QString ProposedName(const QDate& date);

    // Writes the selection to path and shows the outcome (1097, or 60426 with the reason).
    // False when nothing was written; an existing file then stays as it was.
    bool Export(const QVector<CItem>& selection, const QString& path, const QDateTime& now = QDateTime::currentDateTime());

    // Reads the file into the jobs database with its questions and messages. The ids of the
    // jobs that were imported or added to, in file order; empty after a refusal or failure.
    QVector<int> Import(const QString& path);

    // The values that failed to be written or read by the last command.
    int ErrorCount() const { return m_nErrors; }

    // A column's value as the file carries it; "" for NULL and for kinds without a text.
    static QString ValueText(const QVariant& value, const CDbFieldInfo& field);
    // An attribute's text as the column's value; false when it is no value of that kind.
    static bool TextValue(const QString& text, const CDbFieldInfo& field, QVariant* value);

    // Where the catalogue's attributes come from (the open catalogue by default).
    std::function<QString(const QString&)> m_catalogAttr;
    // Called before a job's sheets are replaced: close its window (the job id).
    std::function<void(int)> m_closeJob;
    // How long an import runs before its progress window shows, in milliseconds.
    int m_nProgressDelay = 2000;

private:
    void WriteRecord(CXmlElement& element, CDbRecordset& set);
    void ReadRecord(const CXmlElement& element, CDbRecordset& set, const QStringList& skip);
    // An attribute's text without the control characters a file may smuggle in.
    static QString Text(const CXmlElement& element, const QString& name);
    bool WriteJob(CXmlElement& root, int jobID, const QVector<int>& sheets, bool allSheets);
    int ImportJob(const CXmlElement& job);
    // Moves the import's progress; throws CUserAbort when the import is to stop.
    void PollStop();

    CDbConnection& m_db;
    int m_nErrors = 0;
    int m_nDropped = 0;   // control characters left out of the texts read
    int m_nSheets = 0;    // sheets stored by the import
    qint64 m_nRows = 0;   // rows of the file taken so far
    int m_nJob = 0;       // the job being imported, and the sheets stored before it
    int m_nSheetsBefore = 0;
    std::unique_ptr<CJobXmlProgress> m_pProgress;   // while an import runs
};

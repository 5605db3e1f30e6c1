// The job manager's core: the jobs database as a tree that is read lazily (one row per job at
// first; customer, delivery address, measurement type, sums, last change and sheets when a job
// is expanded; a sheet's details when a sheet is expanded), and the logic of every command of
// the window (open, new, rename, delete, search, XML export and import). The window
// (CJobManagerDlg) only shows the rows and hands the selection in.
//
// Every row carries a number that tells its kind: a JobID (above 0) for a job, -1 the delivery
// address node, -2 the customer node, -3 the sheets node, -4 the sums row, -6 - SheetID for a
// sheet, 0 any other detail row.
#pragma once
#include "jobs/JobXml.h"
#include "platform/KTypes.h"
#include "platform/UpdateHints.h"
#include "platform/db/DbConnection.h"
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class CJobsSet;

// One row of the tree as an expansion adds it.
struct CJobTreeRow {
    enum { kColumns = 4 };
    int number = 0;
    QString texts[kColumns];
    QColor color;                    // invalid: the tree's own
    QColor cellColors[kColumns];     // invalid: the row's colour
    bool smallFont = false;          // Arial 8 points (every row below a job)
    int icon = -1;
    int selectedIcon = -1;
    bool expandable = false;
};

class CJobManager {
public:
    enum : int { kDelivery = -1, kCustomer = -2, kSheetsNode = -3, kSums = -4 };
    // Icons of the tree's image list.
    enum Icon : int {
        IconJob = 0, IconJobSelected = 1, IconCustomer = 2, IconType = 4, IconSums = 5, IconDate = 6,
        IconPhone = 7, IconSheets = 8, IconEditor = 10, IconProtected = 12, IconDelivery = 13, IconStatus = 14,
        IconCount = 15
    };
    enum SelectKind { SelectJobs, SelectSheets, SelectJobsOrSheets };

    static bool IsSheet(int number) { return number < -6; }
    static int SheetID(int number) { return -6 - number; }
    static int SheetNumber(int sheetID) { return -6 - sheetID; }
    static QColor Red() { return QColor(255, 0, 0); }
    static QColor Blue() { return QColor(0, 0, 170); }

    CJobManager();
    ~CJobManager();

    // Opens the connection and the jobs set and gives one row per job in the set's order. False
    // (and no rows) when the database cannot be opened; a read error keeps the rows read.
    bool Open(QVector<CJobTreeRow>* rows);
    bool IsOpen() const;
    void Close();
    CDbConnection& Db() { return m_db; }

    // The row of the job the jobs set stands on (AddJobItem), its dates remembered.
    CJobTreeRow JobRow();
    // Moves the jobs set to the job; false when it is not found.
    bool MoveToJob(int jobID);
    // The rows a first expansion of the row adds; jobID is the row's job.
    QVector<CJobTreeRow> Expand(int number, int jobID);
    // The job's sheet count and sums texts after a change (RefreshJobItem); false when the job
    // is not found. The open documents hear HINT_JOB_TOTALS.
    bool Refresh(int jobID, QString* sheetsText, QString* sumsText);

    // The date comparison of columns 2 (Created) and 3 (Modified): whole hours between the two
    // jobs' dates; 0 for anything but two job rows.
    int CompareDates(int numberA, int numberB, int column) const;
    // The number of selected rows when all are of the kind, else 0.
    static int CountSelected(const QVector<int>& numbers, SelectKind kind);

    // --- commands ---
    // Asks for the title (1124/1123), 1125 for a title that exists, then creates the job with
    // its first sheet in one transaction. The new job's row; number 0 when nothing was made.
    CJobTreeRow NewJob();
    // Asks for the new title; the new text of the row, or a null text when nothing changed.
    QString RenameJob(int jobID, const QString& current);
    QString RenameSheet(int jobID, int sheetID, const QString& current);

    // One selected row: its number and its job.
    struct CRef {
        int number = 0;
        int jobID = 0;
    };
    // Deletes the selected sheets in order until one is refused; removed() is told of every
    // sheet deleted (with its job), so the window drops the row and refreshes the job.
    void DeleteSheets(const QVector<CRef>& sheets, const std::function<void(const CRef&)>& removed);
    // Deletes the selected jobs in order until one is refused; removed() is told of each.
    void DeleteJobs(const QVector<int>& jobs, const std::function<void(int)>& removed);

    // The search's results: (JobID, SheetID) pairs; scope 0 jobs, 1 sheets, 2 rows. A search that
    // finds nothing says so; an error is shown and ends the search with what was found.
    QVector<QPair<int, int>> Search(const QString& text, int scope);

    // The job of a row opens in its window (at the sheet for a sheet row).
    bool OpenJob(int jobID, int sheetID);

    // XML export of the selection (the first item decides: a sheet writes the selected sheets of
    // its job, a job whole jobs). Asks for the file. False when nothing was written.
    bool ExportXml(const QVector<CJobXml::CItem>& selection);
    // Asks for a file and imports it; the ids of the jobs that were imported or added to (none
    // when the manager was closed meanwhile, by the program's close).
    QVector<int> ImportXml();

    // --- what the core asks its surroundings (the application by default; tests replace) ---
    std::function<bool(int jobID, int sheetID)> m_openJob;
    std::function<bool(int jobID)> m_isJobOpen;     // a window shows the job
    std::function<void(int jobID)> m_closeJob;
    std::function<void(int hint)> m_hint;           // to every open job document

private:
    CJobTreeRow JobRowOf(const CJobsSet& job);
    QVector<CJobTreeRow> ExpandJob();
    QVector<CJobTreeRow> ExpandAddress(bool customer);
    QVector<CJobTreeRow> ExpandSheets();
    QVector<CJobTreeRow> ExpandSheet(int sheetID);
    // The sums row's label and text for the job's measurement type; false for no sums row.
    bool SumsRow(double kanal, double form, QString* label, QString* text) const;
    QString JobSumsText() const;
    bool AskTitle(UINT caption, UINT prompt, const QString& topic, QString& title);
    void Hint(int hint);

    CDbConnection m_db;
    std::unique_ptr<CJobsSet> m_pJobs;
    // Created and Modified of every job row made (the date comparisons read them).
    QHash<int, QPair<QDateTime, QDateTime>> m_dates;
};

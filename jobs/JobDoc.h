// The job document: one record of the Jobs table (not a file) with its sheets. It owns the job's
// CJobsSet, the job's CSheetsSet (standing on the current sheet, so holding that sheet's lock)
// and the sheet object CUGSheet, which it creates when the job opens; the grid view of the job
// window shows that sheet. It creates new jobs with their first sheet, keeps the job's totals,
// records order information on the current sheet, applies the catalogue's rules for the current
// sheet, and is the hub of the numbered update hints.
//
// Its jobs connection (OpenJobsDatabase) is the one the sheet writes on.
#pragma once
#include "host/Document.h"
#include "platform/db/DbConnection.h"
#include <QString>
#include <memory>

class CJobDoc;
class CJobsSet;
class CSheetsSet;
class CUGSheet;

// Whether a job document still exists (a deferred close checks before it runs).
bool IsLiveJobDocument(const CJobDoc* doc);

class CJobDoc : public CDocument {
public:
    CJobDoc();
    ~CJobDoc() override;

    // Steps 2-8 of the opening with the title taken whole: the job, its sheets (a job without a
    // sheet gets one), the named sheet or the last one current and locked, the sheet object.
    bool OpenJob(const QString& jobTitle, const QString& sheetTitle = QString());
    // The same steps with the job and sheet found by their ids (sheetID 0: the last sheet).
    bool OpenJob(int jobID, int sheetID);
    // The text after the last backslash; "job::sheet" when "::" stands after the first character.
    bool OnOpenDocument(const QString& text) override;
    // Asks for the job's title (caption 1124, prompt 1123); an existing job opens instead.
    bool OnNewDocument() override;
    // Totals without visiting, the hook "DocumentClosed", the current row left and written,
    // unsaved rows named (60134), then the document goes. While the sheet is busy the close
    // waits until the operation ends.
    void OnCloseDocument() override;
    bool IsClosePending() const { return m_bClosePending; }

    // Sets the title and puts it at the top of the recent jobs (only once the sheets are open).
    void SetTitle(const QString& title);
    QString GetPathName() const { return m_sJobTitle; }
    QString GetJobTitle() const override { return m_sJobTitle; }
    long GetJobID() const override { return m_nJobID; }
    int GetAufmassID() const;
    long GetSignature() const;
    QString GetSheetTitle() const;
    unsigned GetSheetStatus() const;
    bool IsModified() const { return m_bModified; }
    // No caller here: the sheet writes every change at once, so nothing marks the job changed; kept
    // for modules through the host interface.
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    CJobsSet* GetJobSet() const { return m_pJobs.get(); }
    CSheetsSet* GetSheetsSet() const { return m_pSheets.get(); }
    CUGSheet* GetCurrentSheet() const { return m_pSheet.get(); }
    CDbConnection& JobsDb() { return m_db; }

    bool GotoSheet(const QString& title);
    bool GotoSheet(int sheetID);
    // A new sheet of the job; a non-empty title replaces the generated one. It becomes current
    // (and locked). False, with the engine's text, when it could not be stored.
    bool AppendSheet(const QString& title = QString());
    // Reads the job's sheets again after sheets were added outside the window (a job data file
    // read into the open job): the newest becomes current and gets its tab, and the views hear
    // HINT_NEW_SHEET. False, with the engine's text in the error pane, when they cannot be read.
    bool ReloadSheets();
    void SumTotals(bool visitStale);
    // The job's totals as its stored sheets give them, without writing: the sums of the sheets'
    // totals, -1 while a sheet is not calculated on the job's basis. False for a measurement
    // scheme that sums nothing. The database's refusal is thrown.
    bool StoredTotals(double& first, double& second);
    void SetTotals(double first, double second);
    bool SaveOrderInfo(long orderNumber, long bits);
    // Closes the job's window (and with it the document); without a window, the document.
    void CloseDocument();

    // The views first, then the sheet, then the hook "UpdateAllViews".
    void UpdateAllViews(CView* sender, int hint, void* object = nullptr) override;
    // A hint the sheet sends: the views and the hook, not the sheet itself.
    void SheetHint(int hint, void* object);
    // What the application sends every document: the views and the sheet, without the hook.
    void OnApplicationHint(int hint) override;

    // The rules of the sheet the set stands on: the tightness class falls back to the first one
    // the pressure class allows and a material fixed by the pressure class is taken (both only
    // on a writable sheet, written column-wise); the catalogue's rules; the hook "ApplyRules".
    void ApplyRules(CSheetsSet* sheets);

    // The job document of the active job window; null without one.
    static CJobDoc* GetDocument();
    // A document GetDocument answers instead of the window's (headless runs, tests); null: the
    // active window's again. Not owned.
    static void SetCurrentDocument(CJobDoc* doc);

private:
    bool OpenJobWhere(const QString& hookTitle, const QString& filter, const QVariant& key, const QString& sheetTitle,
                      int sheetID);
    bool OpenSheetsOf(const QString& sheetTitle, int sheetID = 0);
    void CreateSheet();
    // The job found: its id, title and the sheet object.
    void TakeJob();
    // The sheets set reads its record again (Stat, Ref, the read-only state follow the file).
    void RefreshSheetRecord();
    void ReportDbError(const QString& text);
    // Each sheet's id, Signature and totals as stored, in the order of their ids.
    CDbRows SheetTotals();
    // A sheet's totals added to the job's: false, and both -1, for a sheet not calculated on the
    // job's basis (`current` false).
    static bool AddSheetTotals(bool current, double sheetFirst, double sheetSecond, double& first, double& second);

    CDbConnection m_db;
    std::unique_ptr<CJobsSet> m_pJobs;
    std::unique_ptr<CSheetsSet> m_pSheets;
    std::unique_ptr<CUGSheet> m_pSheet;
    QString m_sJobTitle;
    long m_nJobID = 0;
    bool m_bModified = false;
    bool m_bClosePending = false;
    bool m_bClosing = false;
};

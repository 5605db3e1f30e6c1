// The bill-of-materials sheet of a job: every sheet of the job is one tab, every Sheet_Data row
// of a sheet one grid row. Each edit runs the road of the grid notifications (vetted, evaluated,
// checked against the catalogue, stored; the row takes its defaults, label, thickness, frames,
// category, area and billing fields; it is written when it is left; the totals follow; the views
// get their hints and the catalogue bar shows the row's part). On top come the sheet's commands:
// rows inserted, deleted, copied, cut, pasted and renumbered; checks, recalculation and error
// reports; sorting and filtering; find, replace, go to and set value; and the generation of the
// sheet's parts in a production run.
//
// The sheet is headless: the job document creates and owns it when the job opens, the grid view
// of the job window shows it through CGridCore's view link and forwards the user's input to it.
// Modules call its public operations. Every command handler has an enabling function that
// answers whether it is enabled and checked.
//
// Writing: a row's changed cells and pending named fields reach Sheet_Data in one statement on
// the document's jobs connection when the row is left, on SaveChanges (HINT_SAVE_CHANGES), on a sheet
// switch, on closing and at the end of every command; whole-sheet operations write all changed
// rows with the sheet's totals in one transaction. No transaction stays open while control is
// outside the sheet (a question, a hook, a dialog, DoEvents, the production run).
//
// "UG" is Ultimate Grid, the grid kit whose CUGCtrl the sheet was first derived from; here it
// derives from CGridCore (platform/GridCore.h), which keeps that kit's notification names.
#pragma once
#include "host/CmdTarget.h"
#include "geometry/Cutouts.h"
#include "jobs/SheetSource.h"
#include "platform/GridCore.h"
#include "script/Eval.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QVector>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDbConnection;
class CDbRecordset;
class CJobDoc;
class CSheetsSet;
class CCatalogView;
class CScriptError;
class CImportFilter;
class CExportFilter;
class CInputHold;
class CRunProgress;
class CSheetBulkRun;

// What became of a command over many rows, told to its caller.
struct CBulkOutcome {
    bool kept = true;     // its rows stand as it made them: false when stopped or its whole write was refused
    bool stored = true;   // its write stored all it was to store (false when not kept)
};

// One grid column's description.
struct SHEET_COLUMN {
    QString name;        // field name; the lower heading row
    QString title;       // second name; the upper heading row
    QString hint;        // tool tip of the column's cells
    int width = 0;
    bool visible = true;
    bool defaultValue = false;   // M1..M14: the current row still holds the part's default
    bool storedWidth = false;    // the width is the user's (sized or read from the profile)
};

// What an enabling function answers.
struct CCmdState {
    bool enabled = false;
    int checked = -1;    // -1 not set, 0 unchecked, 1 checked
};

class CUGSheet : public CGridCore, public CCmdTarget {
public:
    explicit CUGSheet(CJobDoc* document);
    ~CUGSheet() override;

    // ===== set-up, columns, formatting, tabs =====
    // The grid kit's set-up notifications; the sheet holds no window, so they have no work here.
    // The fonts are set by the job window's grid view (CGridView::ApplyFonts); the cell editor,
    // the tab bar (up to 800 pixels wide), the scroll bar's height, the cell hints and the drop
    // target by the grid widget (CGridCtrl, platform/GridCtrl.cpp); the selection of many cells
    // is CGridCore's. OnInitialUpdate calls OnSetup.
    void OnSetup();
    // Never called: the grid widget sets up all its sheets alike when it is made (see OnSetup).
    void OnSheetSetup(int gridSheet);
    // The filling of the grid view's initial update: one tab per sheet of the job, the totals
    // of the sheets, and the document's current sheet shown.
    void OnInitialUpdate();
    // A tab and a source for the sheet the current sheet record stands on; shown with show.
    bool AppendSheet(bool rules, bool show);
    // Each switch first stores what the cell editor holds as Tab would; a text the sheet refuses
    // keeps the sheet shown, with the editor (LeaveEdit false).
    void SetSheetNumber(int gridSheet);
    void SetCurrentSheet(int sheetID);
    void OnTabSelected(int tabID) override;
    bool LeaveEdit();
    // Deletes the current sheet (tab, source, records); false when it stayed.
    bool DeleteCurrentSheet();
    void RecalcSheet();
    void ReformatSheets();
    // The default cell of a column: alignment, font, colour, decimals, read-only state and drop
    // list that each cell of the column starts from (OnGetCell); widths come from OnGetColWidth.
    CGridCell ColumnDefault(int col) const;
    const SHEET_COLUMN& Column(int col) const { return m_columns[col]; }
    // A column sized in the window: every visible width is saved and the other opened sheets
    // are formatted again when they are next shown.
    void SetColumnWidth(int col, int width);
    int ColumnCount() const;   // 26, or 24 without a sum type
    // What the grid widget paints and sizes: the description's width (0 when not visible),
    // sizing only of visible columns, a sized column saved, the side heading 40 pixels wide with
    // row numbers, else 20.
    int OnGetColWidth(int col) const override;
    bool OnCanSizeCol(int col) override;
    void OnColSized(int col, int* width) override;
    int OnGetSideHdgWidth() const override;
    bool OnIsDefaultColWidth(int col) const override;
    void OnColFitted(int col, int width) override;

    // Accessors.
    CJobDoc* GetDocument() const { return m_pDoc; }
    CSheetsSet* GetCurrentSheet() const { return m_pSheets; }
    int GetCurrentSheetID() const;
    // The shown rows in shown order as a record set (the sheet keeps it until the next call).
    CDbRecordset* GetRecordset();
    bool IsReadOnly() const;
    int GetSumType() const;
    bool EnableUpdate(bool enable);
    bool IsUpdateEnabled() const { return m_bUpdates; }
    QString GetCurrentComments() const { return m_sCurrentComments; }
    void SetSpecialChar(int index, char c);
    CSheetSource* CurrentSource() const { return m_pCurrent; }
    const std::vector<std::unique_ptr<CSheetSource>>& Sources() const { return m_sources; }
    CCutoutList& Cutouts() { return m_cutouts; }
    // The rows of every sheet shown that are not stored as shown, "sheet: row n label" each with
    // what the jobs database holds of it (61402 to 61404), for the message at closing.
    QStringList UnsavedRows() const;
    // A whole-sheet operation is running: edits and commands are refused.
    bool IsBusy() const { return m_nBusy > 0; }
    // Another workstation took over the sheet shown while this program's claim on it was free:
    // it turns read-only at once, and what was not stored of it is named (61040) and stays
    // shown, marked as not saved, until the sheet is shown again, which shows what is stored. An
    // edit open in it ends, its text named with its row.
    void SheetTakenOver();
    // The internal-update flag: set while the sheet writes cells itself.
    bool IsInternalUpdate() const { return m_nInternal > 0; }

    // ===== cell and row notifications =====
    QString GetCellText(int col, long row) const override;
    void StoreCellText(int col, long row, const QString& text) override;
    bool OnEditStart(int col, long row) override;
    bool OnEditVerify(int col, long row, QChar* key) override;
    bool OnEditFinish(int col, long row, QString& text, bool cancelled) override;
    void OnSetCell(int col, long row, CGridCell* cell) override;
    void OnSetCompleted(int col, long row, CGridCell* cell) override;
    bool OnEditContinue(int oldCol, long oldRow, int* newCol, long* newRow) override;
    int OnCellTypeNotify(long typeID, int col, long row, long msg, long param) override;
    bool OnCanMove(int oldCol, long oldRow, int newCol, long newRow) override;
    void OnColChange(int oldCol, int newCol) override;
    void OnRowChange(long oldRow, long newRow) override;
    void OnCellChange(int oldCol, int newCol, long oldRow, long newRow) override;
    void OnGetCell(int col, long row, CGridCell* cell) override;
    bool OnHint(int col, long row, int section, QString* text) override;
    void OnSetFocus(int section) override;

    bool GetStatus(UINT bits, long row) const;
    void SetStatus(UINT bits, long row, bool redraw);
    void ClrStatus(UINT bits, long row, bool redraw);
    // No caller here: the sheet reads a row's ErrMsg field directly (the hint, the row entered);
    // kept for modules through the host interface.
    QString GetErrMsg(long row);
    void SetErrMsg(long row, const QString& text);
    long GetTeileID(long row) const;
    long GetRowID(long row) const;
    QString GetValueString(long row);
    void SkipToNextColumn(int col, long row, bool forward);
    void SyncCatalog();
    void SaveCutouts(long row);
    void GetCutouts(long row);
    int DeleteRow(long row);
    // The current row left as a user's row change leaves it, but without boxes: failures are
    // marked, the calculations and the write always run (sheet switch, HINT_LEAVE_ROW, closing,
    // the set-value walk, commands that move or re-read rows).
    void LeaveRowQuietly();
    // The row under the cursor, when it holds typed changes, stored as leaving it quietly stores
    // it; an end cap due after it waits until the row is really left. A command over many rows
    // does this first, so that what was typed does not wait for the command's one write.
    void StoreEditedRow();
    // A row checked (without boxes) and calculated as leaving it quietly does, wherever the
    // cursor stands, which stays (the rows a command changed).
    void WorkRowQuietly(long row);

    // ===== mouse, keys, clipboard, drag and drop =====
    void OnLClicked(int col, long row, bool updn, bool processed) override;
    void OnDClicked(int col, long row, bool processed) override;
    int OnRClicked(int col, long row, bool updn, bool processed) override;
    void OnTH_LClicked(int col, long row, bool updn, bool processed) override;
    int OnTH_RClicked(int col, long row, bool updn, bool processed) override;
    void OnSH_LClicked(int col, long row, bool updn, bool processed) override;
    int OnSH_RClicked(int col, long row, bool updn, bool processed) override;
    void OnSH_MouseMove(int col, long row, bool processed) override;
    void OnCB_LClicked(bool updn, bool processed) override;
    int OnCB_RClicked(bool updn, bool processed) override;
    void OnKeyDown(int* key, bool processed) override;
    void OnCharDown(int* key, bool processed) override;
    // Why the sheet takes no typing now, in the user's words (its status, or who holds it).
    QString ReadOnlyReason();
    // The selection and the sheet's own marks of it (a heading or whole-sheet selection, a row drag).
    void ClearSelections() override;
    // The selected rows' text (without the count line); with clear the cells are emptied. With
    // a run, each row is a step of it (empty when it was stopped).
    QString CreateSelectedString(bool clear, CSheetBulkRun* run = nullptr);
    // A rows text (without its count line) into the grid from the cursor on.
    int Paste(const QString& text);
    // Starts dragging the selected rows: their text (as copied), or "" when not allowed.
    QString StartDragDrop();
    // No caller: the job window's grid view asks g_bAllowDragDrop itself (CGridView's m_canDrop).
    int OnDragEnter() const;
    int OnDragOver(int col, long row) const;
    // A drop: a rows text of this program (rowsType) or a catalogue item ">list, id".
    int OnDragDrop(const QString& text, bool rowsType, int col, long row);
    // The copy buffer of all sheets: the row count, "\n", the rows.
    static QString c_sCopyBuffer;

    // ===== update hints =====
    // A hint of the document (the widget-only HINT_REFORMAT_SHEETS, HINT_REDRAW_ALL and HINT_COLORS also go
    // to the view link).
    void OnDocumentHint(int hint, void* object);

    // ===== row calculation =====
    bool CalcThicknessAndFrames(long row, QString& values, bool redraw);
    void CalcCategory(long row, QString& values);
    bool CalcAreaAndWeight(long row, QString& values, bool redraw);
    // Does nothing and has no caller here: the sheet's totals are worked out from its rows
    // whenever they are written. Exported for modules through the host interface.
    void UpdateSumArea(long row, bool subtract);

    // ===== defaults, labels, frame sizes, parts from the catalogue =====
    bool CopyDefaultsToRow(int partID, long row, bool calc);
    bool AutoIncrLabel(long row);
    bool CopyFrameSize(int partID, long row, long prevRow, int* end);
    void AutoInsertBoden(long row);
    void AddFromCatalog(int listID, int id);
    bool AddPart(long partID, const QString& assignments, bool append);
    long AppendRemark();

    // ===== fields =====
    bool GetField(long row, const QString& name, QVariant& value);
    void GetField(long row, const QString& name, QString& text);
    void GetField(long row, const QString& name, long& value);
    void SetField(long row, const QString& name, const QString& text);
    void SetField(long row, const QString& name, long value);
    void SetField(long row, const QString& name, const QVariant& value);
    // Writes the row's pending values and changed cells.
    void WriteFields(long row);
    void SaveChanges();
    int FindColumn(const QString& name) const;
    bool GetMeasurement(long row, const QString& name, long& value) const;
    // The measurement column (SC_M1..SC_M14) of a part's field: the position the field has in the
    // part's field set, as the stored values are read; -1 when no column takes it.
    int MeasurementColumn(long partID, const QString& field) const;
    void GotoColumn(const QString& name);
    QString Trunc(const QString& text, const QString& field);
    // The characters a cell of the field holds (Label, Comments); 0: no limit.
    int TextSize(const QString& field) const;
    int GetMaterial() const;
    void UpdateMaterial(bool recalc);
    void ApplyRules(bool apply);
    void ApplyColors();
    COLORREF Color(int index) const { return m_colors[index]; }

    // ===== editing commands =====
    void OnEditRenum();
    void OnEditInsertRow();
    void OnDeleteRows();
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    void OnEditSelectAll();
    CCmdState OnUpdateEditRenum() const;
    CCmdState OnUpdateEditInsertRow() const;
    CCmdState OnUpdateDeleteRows() const;
    CCmdState OnUpdateEditCopy() const;
    CCmdState OnUpdateEditCut() const;
    CCmdState OnUpdateEditPaste() const;
    CCmdState OnUpdateEditSelectAll() const;
    // Inserts count empty comment rows at the current row; false (60131) while sorted or filtered.
    bool InsertRows(long count);
    void DeleteSelectedRows();
    long CountSelectedRows(long& first, long& last, bool selectWhole);
    long GetLastRow() const;
    // No caller here: exported for modules through the host interface (CountSelectedRows's count).
    int CountRowsSelected();

    // ===== checking, recalculation, error reports =====
    // The outcome, when asked for, is the command's (a run inside another command's tells
    // nothing of its own).
    bool CalcSelection(bool allRows, bool areas, bool thickness, CBulkOutcome* outcome = nullptr);
    // The rows' values and frames checked; with waitingToo a row's calculations that wait (its
    // thickness, its area) run first, as leaving the row runs them, and a failed one counts.
    int CheckSelection(bool allRows, CBulkOutcome* outcome = nullptr, bool waitingToo = false);
    long FindErrorRow(long start, bool pendingToo);
    // Whether a row has a failure (or, with pendingToo, a pending check) or an unknown part;
    // moves nothing (the print gate).
    bool HasErrorRows(bool pendingToo) const;
    // The rows HasErrorRows looks for, counted (also those a sort or filter hides).
    long CountErrorRows(bool pendingToo) const;
    QString GetErrReport();
    void ClearProductionErrors();
    void ClearRow(long row, bool updateTotals, const QString& text);
    void OnEditRecalc();
    void OnEditCheckall();
    void OnEditFindErrors();
    void OnFindNextError();
    CCmdState OnUpdateEditRecalc() const;
    CCmdState OnUpdateEditCheckall() const;
    CCmdState OnUpdateEditFindErrors() const;

    // ===== sorting, filtering =====
    bool OpenSql();
    void OnSort(UINT id);
    void OnFilter(UINT id);
    CCmdState OnUpdateSort(UINT id) const;
    CCmdState OnUpdateFilter(UINT id) const;
    QString GetFilterString() const;
    static void SplitLabel(const QString& label, QString& prefix, qint64& number);

    // ===== find, replace, go to, set value =====
    void OnEditFind();
    // Opens the find-and-replace dialog with the last texts (or shows the one already open).
    void OnSearchReplace();
    // The find-and-replace dialog's request: action 0 find next, 1 replace, 2 replace all,
    // 3 the dialog closes (the sheet forgets it).
    void OnDoReplace(const QString& findText, const QString& replaceText, bool matchCase, bool wholeWord, int action);
    void OnEditGoto();
    bool GotoSheet(const QString& title);
    // The sheet of that id (of this job) becomes current.
    bool GotoSheetID(int sheetID);
    void RefreshTabs();
    void OnEditGotoRow();
    void OnEditSetValue();
    CCmdState OnUpdateEditFind() const;
    CCmdState OnUpdateSearchReplace() const;
    CCmdState OnUpdateEditGoto() const;
    CCmdState OnUpdateEditGotoRow() const;
    CCmdState OnUpdateEditSetValue() const;
    static bool Match(const QString& cell, const QString& pattern);
    QString LastFindText() const { return m_sFindText; }

    // ===== part generation =====
    void OnGenerateParts();
    CCmdState OnUpdateGenerateParts() const;
    CCmdState OnUpdatePrintShop() const;
    // Hands every row of the current sheet to the running production: the number of rows that
    // failed, -1 when it stopped (the user stopped it, or was told why).
    int GenerateShapes();

    // ===== import and export through the data exchange =====
    // Imports a file as new rows after the last row (filter -1 or no path: the file dialog
    // asks); quiet leaves out the final message. The number of rows imported.
    int ImportSheet(int filterID, const QString& path, bool quiet);
    void OnSheetImport();
    void OnSheetExport();
    CCmdState OnUpdateSheetImport() const;
    CCmdState OnUpdateSheetExport() const;
    // The pairs of a row text (quotes and blanks around items removed).
    static QStringList SplitImportRow(const QString& row);
    // The steps, for the exchange: the source of a file under a filter (filter -1 or no path: the
    // file dialog asks; null when cancelled or there is none) and the file it reads (*chosen);
    // the source opened on it (its record count; 0 when it did not open: its reason given to
    // *refusal, or shown when refusal is null; nothing when stopped or a question of it was
    // cancelled), the next record (the records left; the source closes at the end or on an
    // error), the source closed; the target opened for a sheet, a row written (false closes
    // it), closed.
    std::unique_ptr<CImportFilter> ChooseImportSource(int filterID, const QString& path, QString& chosen) const;
    long OpenImportFile(std::unique_ptr<CImportFilter> source, const QString& path, QString* refusal = nullptr);
    // ImportRow also hands back the row's pairs split (SplitImportRow), which it reads anyway.
    long ImportRow(QString& row, QStringList* tokens = nullptr);
    void CloseImportFile();
    bool OpenExportFile(int sheetID);
    bool ExportRow(const QString& row);
    bool CloseExportFile();

    // ===== grid moves the sheet makes itself =====
    bool MoveTo(int col, long row);
    // The same, leaving rows without boxes (finds, walks, drops).
    bool MoveQuietly(int col, long row);

private:
    friend class CInternalUpdate;
    friend class CSheetBusy;
    friend class CUpdatesOff;
    friend class CSheetBulkRun;

    // Set-up helpers.
    void InitColumns();
    void CopyColors();   // the seven colours of the scheme in force
    // False when the grid takes no tab for the sheet (another sheet of the job shows that id).
    bool AddTabFor(int sheetID, const QString& title, bool rules);
    // A sheet record that got no tab, found by id and title: deleted when the user says so.
    bool AskDeleteUntabbedSheet(int sheetID, const QString& title);
    // Whether the catalogue has frame rules for a pressure class.
    static bool HasRules(int pressureClass);
    void ForwardHint(int hint);
    void FormatSheet();
    void ReadColWidthsFromRegistry(bool apply);
    void WriteColWidthsToRegistry();
    bool ClearDefaultFlags();
    int FindDefaultColumn() const;
    void RegisterCommands();
    void DestroySources();
    void RefreshReadOnly();
    // The current sheet's rows read again (CSheetSource::Reload); true when they changed. A sheet
    // that cannot be read again stays as held and read-only until it is read (60990).
    bool ReadSheetAgain();
    // The totals the sheet's record holds now become the stored ones.
    void TakeStoredTotals();
    CSheetSource* SourceOfSheet(int sheetID) const;
    CSheetSource* SourceOfGridSheet(int gridSheet) const;

    // Rows and the write road.
    CDbConnection& Db() const;
    CSheetRow* RowAt(long row) const;
    QString Text(long row, int col) const { return GetCellText(col, row); }
    void Put(long row, int col, const QString& text);   // the sheet's own write, no notification
    QVariant FieldValue(long row, int field) const;
    void PutField(long row, int field, const QVariant& value);
    // The empty last row becomes a row of the sheet (a RowID drawn, or drawn with its first write
    // when the database cannot be reached now).
    bool EnsureRecord(long row);
    // Writes rows, with every row whose write failed before (and, when they changed, the sheet's
    // totals of the rows stored; with signature the job's Signature) in one transaction. Failed
    // rows stay unsaved and are shown so; with `whole` one failed row fails them all (nothing
    // of the write is stored). While writes are held nothing is written.
    bool WriteRows(const QVector<CSheetRow*>& rows, bool signature = false, bool whole = false);
    // Inside a write's transaction: the sheet shown is still this program's (its lock row).
    bool HeldInWrite(CDbConnection& db) const;
    // A write refused because another workstation holds the sheet now: said, read-only at once.
    void WriteRefused();
    bool m_bWholeWrite = false;    // a write stored whole or not at all is under way
    bool WriteRow(long row);
    bool WriteAllRows(bool signature = false);
    QVector<CSheetRow*> DirtyRows() const;
    // Rows waiting for their RowID get theirs, in entry order, in one transaction; false (the
    // engine's text in failure) when the database could not give them.
    bool DrawPendingRowIDs(QString* failure);
    QVector<CSheetRow*> RowsWaitingForIDs() const;   // in entry order
    // The share of a row in the sheet's totals: as it is now, and as the file holds it.
    static void CurrentShare(CSheetRow& row, int sheetSum, double& kanal, double& form);
    static void StoredShare(CSheetRow& row, int sheetSum, double& kanal, double& form);
    // The totals the file holds once the rows of `written` are stored as they are now and those
    // of `gone` deleted.
    void StoredTotals(const QSet<const CSheetRow*>& written, const QSet<const CSheetRow*>& gone, double& kanal,
                      double& form);
    // A sheet read: the totals its stored rows give are written when the file holds others.
    void RepairTotals();
    // The totals are stored: the sheet record and the header follow.
    void TotalsStored(double kanal, double form);
    // The error pane names how many rows are not saved yet and why; false when none are. On a
    // sheet taken over it leaves the pane as the takeover left it.
    bool ShowUnsaved();
    // What ShowUnsaved says (60791; 61223 on a sheet taken over, whose rows are never written
    // again), empty when every row is saved.
    QString UnsavedText() const;
    // What a command over many rows did not store, for its closing box: the unsaved rows, else
    // the engine's text of its failed write; empty when it stored all or was cancelled.
    QString NotStoredText(const CBulkOutcome& outcome) const;
    // Closing: other sheets with rows not saved yet are shown once more so that they are written.
    void WriteUnsavedSheets();
    QString m_sUnsavedReason;      // the engine's text of the last failed write
    int m_nUnsavedCode = 0;        // and its engine's code (0: not the engine's)
    CSheetBulkRun* m_pBulkRun = nullptr;      // the command over many rows under way (the outermost)
    // A write whose commit the database server did not confirm (DbUnconfirmedCommit): what it was
    // to store, kept until the server tells whether it stored it. Stored, its rows show as saved
    // (unless they changed since) and are not written again; not stored, they stay unsaved.
    struct CUnconfirmedRow {
        qint64 rowId = 0;
        QVector<QPair<int, QVariant>> fields;   // the changed fields as written
        QHash<QString, QVariant> pending;
        bool isNew = false;
    };
    struct CUnconfirmedWrite {
        quint64 commit = 0;
        int sheetId = 0;
        std::vector<CUnconfirmedRow> rows;
        bool totals = false;   // it wrote the sheet's totals
        double kanal = 0, form = 0;
    };
    std::vector<CUnconfirmedWrite> m_unconfirmed;
    // A row of UnsavedRows (`row`, its sheet, number and label) with what the file holds of it.
    QString StoredState(const CSheetRow& r, int sheetId, const QString& row) const;
    void KeepUnconfirmed(quint64 commit, const QVector<CSheetRow*>& rows, bool totals, double kanal, double form);
    void CommitOutcome(quint64 commit, bool stored);
    CSheetBulkRun* m_pStoringRun = nullptr;   // the run whose final write is under way
    // While an import builds its rows, rows are not written and new rows wait for their RowIDs:
    // the import stores them all in one transaction at its end, or drops them.
    int m_nHeldWrites = 0;
    // While an import adds rows: the last row with a part and a label (-1 none), whose label the
    // next row's continues; -2 outside an import.
    long m_nImportLabelBase = -2;
    // The last row before `row` with a part and a label, -1 when there is none.
    long LabelBaseBefore(long row) const;

    // Row road helpers.
    bool CheckLeftRow(long row, bool quiet);
    // The left row's calculations and write; true when linked parts were inserted after it.
    bool ProcessLeftRow(long oldRow);
    // The calculations a left row's changes ask for, its cutouts and its write; false when a
    // site module's hook took the row (it is only written).
    bool CalcLeftRow(long oldRow);
    // The calculations a row waits for (status bits RS_THICKNESS, RS_AREA) and its category;
    // true when one ran.
    bool CalcWaiting(long row, bool redraw);
    bool DeleteRows(QVector<long> rows);
    void EnterRow(long newRow);
    int ChooseColumnAfterPart(long row) const;
    bool IsQuiet() const;
    void ReportScriptError(const CScriptError& e);
    void FireHint(int hint, void* object = nullptr);
    bool IsRowsReadOnly() const;   // read-only or busy: row commands are refused
    CCatalogView* Bar() const;
    bool RefuseWhileOrdered();     // 60131 while sorted or filtered
    // Inserts count comment rows at a grid row (one RowID drawn each, the rows written).
    bool InsertRowsAt(long at, long count);
    // The distinct selected rows up to the last row (the current row without a selection).
    QVector<long> SelectedRowList() const;
    // Checks every token of a rows text; false with the message 60132 for the first bad one
    // (step, when given, is asked before each line; false from it stops the check).
    bool CheckRowsText(const QStringList& lines, QString* problem, const std::function<bool(int)>& step = {}) const;
    // The lines of a rows text into the grid from the cursor on, each a step of the run from
    // base on when one is given.
    int PasteLines(const QStringList& lines, CSheetBulkRun* run, DWORD base);
    // The selected rows copied (their text into the copy buffer and the clipboard); false when
    // none are selected or the copy was cancelled (the buffer stays as it was).
    bool CopySelectedRows();
    // The grid's size follows the current source.
    void SyncRowCount();
    void EndCommand();             // the end of a command: changed rows written

    // The rows a whole-sheet or selection operation works on.
    QVector<long> RowsOf(bool allRows) const;

    // Sorting and filtering.
    QVector<CSheetRow*> SortedFiltered(bool* ok);
    // Entry order without a filter (the sort and filter dropped).
    void DropOrder();

    // Import and export.
    // The column a "#n" or a name of an imported pair sets; -1 when it may not be set.
    int ImportColumn(const QString& name) const;
    // The column a pair of an imported row of a part sets: a field of the part (partFields) its
    // column by its place in the part's field set (another set may give the name to another
    // column); any other name as ImportColumn gives it, but a measurement column only with a
    // value (a file of several part kinds holds the fields of the others empty). -1: none.
    int ImportColumnOfPart(long partID, const QStringList& partFields, const QString& name, const QString& value) const;
    // The field names of a part, as the catalogue lists them.
    static QStringList PartFieldNames(long partID);
    // The same for the rows of the import under way, asked of the catalogue once per part.
    QStringList ImportPartFields(long partID) const;
    // A "$" name of an imported pair that may be set; false for keys and bookkeeping.
    bool IsImportField(const QString& name) const;
    // The message for the first pair whose number its field cannot hold (60882), "" when none.
    QString RefusedImportValue(const QStringList& tokens) const;
    // The steps of ImportSheet, over what one import has read and found so far.
    struct CImportRun;
    void ReadImportRecords(CImportRun& run, CSheetBulkRun& bulk);
    void PutImportRecord(CImportRun& run, long row, const QStringList& tokens);
    void CheckImportedRows(CImportRun& run, CSheetBulkRun& bulk);
    int StoreImportedRows(CImportRun& run, CSheetBulkRun& bulk);
    void TellImportResult(const CImportRun& run, int rows) const;
    std::shared_ptr<CImportFilter> m_pImport;
    QString m_sImportPath;      // the file the source reads
    long m_nImportRecord = 0;   // records read from the source so far
    int m_nImportDropped = 0;   // control characters left out of its values
    mutable QHash<long, QStringList> m_importPartFields;   // ImportPartFields' answers
    // ImportColumnOfPart's columns by part and name, and whether an empty value leaves it out.
    mutable QHash<std::pair<long, QString>, std::pair<int, bool>> m_importColumns;
    std::shared_ptr<CExportFilter> m_pExport;

    // Find helpers.
    bool NumberMatches(const QString& cell, const QString& text) const;

    // Member data (see the set-up).
    CJobDoc* m_pDoc = nullptr;
    std::vector<std::unique_ptr<CSheetSource>> m_sources;
    CSheetSource* m_pCurrent = nullptr;
    CSheetsSet* m_pSheets = nullptr;
    SHEET_COLUMN m_columns[SC_COUNT];
    CEval m_eval;
    CCutoutList m_cutouts;
    int m_nInternal = 0;
    bool m_bAutoInsertPending = false;
    bool m_bHeadingSelection = false;
    bool m_bRowDrag = false;
    long m_nDragFirst = -1, m_nDragLast = -1;
    QString m_sCurrentComments;
    int m_nWidthCounter = 0;
    char m_cSpecial1 = '*', m_cSpecial2 = '#';
    bool m_bUpdates = true;
    long m_nLastErrorRow = -1;
    COLORREF m_colors[7] = {};
    bool m_bReadOnly = true;       // the current sheet's read-only state with locks counted
    int m_nReadOnlySheet = 0;      // the sheet m_bReadOnly was worked out for
    int m_nBusy = 0;
    int m_nQuiet = 0;              // leaving rows without boxes
    int m_nOwnMove = 0;            // the sheet moves the cursor itself
    bool m_bRefused = false;       // OnSetCell refused the text: OnSetCompleted does nothing
    bool m_bKeepNotice = false;    // a text was cut in the row: leaving it keeps the pane's words
    QString m_sThicknessChoices;   // the drop list of the Thickness column (the sheet's material)
    QString m_sInsulationChoices;
    QString m_sFindText, m_sReplaceText;
    std::unique_ptr<CDbRecordset> m_pRecordset;
    std::unique_ptr<CDbConnection> m_pRecordsetDb;
};

// Scope guards: the internal-update flag, the busy state and disabled updates, restored when
// the scope ends (also by an exception).
class CInternalUpdate {
public:
    explicit CInternalUpdate(CUGSheet* sheet) : m_p(sheet) { ++m_p->m_nInternal; }
    ~CInternalUpdate() { --m_p->m_nInternal; }
    CInternalUpdate(const CInternalUpdate&) = delete;
    CInternalUpdate& operator=(const CInternalUpdate&) = delete;
private:
    CUGSheet* m_p;
};

class CUpdatesOff {
public:
    explicit CUpdatesOff(CUGSheet* sheet) : m_p(sheet), m_bWas(sheet->EnableUpdate(false)) {}
    ~CUpdatesOff() { m_p->EnableUpdate(m_bWas); }
    CUpdatesOff(const CUpdatesOff&) = delete;
    CUpdatesOff& operator=(const CUpdatesOff&) = delete;
private:
    CUGSheet* m_p;
    bool m_bWas;
};

class CSheetBusy {
public:
    explicit CSheetBusy(CUGSheet* sheet);
    ~CSheetBusy();
    CSheetBusy(const CSheetBusy&) = delete;
    CSheetBusy& operator=(const CSheetBusy&) = delete;
private:
    CUGSheet* m_p;
};

// A command over many rows of the current sheet (set value, paste, recalculation, the check of
// all rows, replace all; the copy of many rows): the progress window with Cancel once the work
// lasts (it repaints and takes Cancel while the rows are worked, and repaints while they are
// stored), no input into the sheet meanwhile, the grid told once at the end instead of once a
// cell. A run that changes rows holds their writes and stores them together in one transaction
// at the end; Cancel puts the rows and the cursor back as they were, and the status bar says
// that nothing was changed. The program's close (SIGTERM) stops a run as Cancel does, also while
// its rows are stored: that write is rolled back. A run inside another (the recalculation of
// pasted rows, the checks of an import) shares the outer one's window and writes nothing itself.
class CSheetBulkRun {
public:
    // Appends: a run that changes no row it did not add (an import); stopped, its rows go.
    enum Kind { Changes, ReadsOnly, Appends };
    CSheetBulkRun(CUGSheet* sheet, UINT captionId, UINT textId, DWORD total, Kind kind = Changes);
    ~CSheetBulkRun();   // not finished: the rows as they were
    CSheetBulkRun(const CSheetBulkRun&) = delete;
    CSheetBulkRun& operator=(const CSheetBulkRun&) = delete;
    // Row pos of the total is worked next: now and then the bar moves and waiting events get
    // through. False once the user asked to stop (then the caller ends its loop).
    bool Step(DWORD pos);
    // As Step, but the window is looked at now: for work that comes by seldom and unevenly (a
    // file read piece by piece, whose reader asks at its own pace).
    bool StepNow(DWORD pos);
    // The rows of a run inside this one stand from base on in this one's total, each perRow of it.
    void NestAt(DWORD base, double perRow = 1.0);
    // The bar in units of the caller's own instead of rows, laid out before the first Step: work
    // for what Step counts, write for the final write after it (else a third of the bar). The
    // window then shows once the run has lasted, or at ShowWindow.
    void LayOut(DWORD work, DWORD write);
    // The progress window now (a run that has learnt that it is long).
    void ShowWindow();
    // Where the bar stands (in the units of its total).
    DWORD Shown() const { return m_nShown; }
    bool Stopped() const { return m_bStopped; }
    bool Nested() const { return m_bNested; }
    // The changed rows stored in one transaction (with signature the job's Signature); false
    // when stopped (the rows as they were) or when a row could not be written (it stays unsaved
    // and is shown so, as with every write). With whole the rows are stored whole or not at all:
    // refused, the rows and the cursor are as they were (the engine's text is the sheet's
    // reason of the last failed write).
    bool Finish(bool signature = false, bool whole = false);
    // The rows as they were, now.
    void Abandon();
    // What became of the run (once finished or abandoned); a run inside another keeps its rows
    // unless the outer one was stopped, and stores nothing itself.
    CBulkOutcome Outcome() const;
    // Whether a run is under way in a program that had no hook configured when it began.
    static bool WithoutHooks();

private:
    friend class CUGSheet;
    CUGSheet* m_p;
    bool m_bNested;
    bool m_bChanges;
    bool m_bStopped = false;
    bool m_bCancelled = false;   // the user (or the program's close) stopped it
    bool m_bDone = false;
    CBulkOutcome m_outcome;
    bool m_bLocked = false;   // the outer run locked the grid's drawing
    bool m_bNoHooks = false;  // the outer run began without a hook configured
    UINT m_nCaption, m_nText;
    DWORD m_nTotal;
    DWORD m_nWrite;           // the final write's units on the bar, after the total
    DWORD m_nNestBase = DWORD(-1);
    double m_dNestScale = 1.0;
    DWORD m_nShown = 0;       // the furthest the bar went: it never goes back
    qint64 m_nStarted;
    int m_nCol = 0;           // the cursor when the run began
    long m_nRow = 0;
    std::unique_ptr<CRunProgress> m_pProgress;
    std::unique_ptr<CInputHold> m_pHold;   // the outer run's: no input reaches the sheet meanwhile
    std::unique_ptr<CSheetSnapshot> m_pSnapshot;
    quint64 m_nCalls = 0;
    bool m_bStatus = false;   // InitProgress ran (no window), EndProgress is due
    bool Look(DWORD pos);   // the outer run's look at its window, now and then (pos -1: the bar stays)
    bool LookNow(DWORD pos);
    DWORD Forward(DWORD pos);   // pos, or where the bar stands when that is further
    // Row done of count is stored next (the final write calls it; no event may run then). False
    // when the program was asked to end: the write is to stop, and nothing of it is stored.
    bool Storing(int done, int count);
    void PutBack();         // the rows and the cursor as they were
};

// Row status bits.
enum : UINT {
    RS_VALUES = 0x1, RS_AREA = 0x2, RS_THICKNESS = 0x4, RS_FRAMES = 0x8, RS_PENDING = 0xF,
    RS_VALUES_FAILED = 0x100, RS_AREA_FAILED = 0x200, RS_THICKNESS_FAILED = 0x400, RS_FRAMES_FAILED = 0x800,
    RS_OTHER_FAILED = 0x1000, RS_FAILED = 0x1F00, RS_MARK1 = 0x2000, RS_MARK2 = 0x4000,
};

// Fires the events of the sheet and the job document (default: CallHook); tests watch it.
std::function<int(const QString&, intptr_t, void*)>& SheetHookFn();
int SheetHook(const QString& event, intptr_t nParam, void* pParam);

// The check of a rows text (the lines of a copy or a drop, each the texts of its cells and the
// row's cutouts, separated by tabs) for a sheet of that many columns: the message 60132 for the
// first token that does not fit its column; true when every line fits. step, when given, is asked
// before each line; false from it stops the check (false, no problem).
bool CheckRowsText(const QStringList& lines, int columns, const std::function<bool(long)>& isPart, QString* problem,
                   const std::function<bool(int)>& step = {});

// The label after a base label: its last run of digits plus one (zeros kept), text after the run
// dropped; ok false (and the base returned) when it has no digit.
QString NextLabel(const QString& base, bool* ok);

// The job whose rows are being calculated (the per-piece list comes from it); null outside.
CJobDoc* CalculatingJob();
class CCalculatingJob {
public:
    explicit CCalculatingJob(CJobDoc* doc);
    ~CCalculatingJob();
    CCalculatingJob(const CCalculatingJob&) = delete;
    CCalculatingJob& operator=(const CCalculatingJob&) = delete;
private:
    CJobDoc* m_pPrevious;
};

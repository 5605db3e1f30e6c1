// The headless half of every catalogue table grid: one or more grid sheets, each the rows of
// one query over one table, edited in place. A grid class only describes its sheets (table,
// columns, condition, keys) and overrides the notifications it needs; reading, the empty row for
// a new record, writing a row when it is left, deleting, renaming keys with their dependent rows
// and the notifications around a write live here once.
//
// Rows are named by their SQLite rowid. A row's changes are written when the cursor leaves it:
// a new record by INSERT, an existing one by UPDATE of the changed columns only. Each typed text
// must be a value of its column's type (numbers by the typed-number rule, texts up to the
// declared length): one that is none is refused as its edit ends, and the edit stays open with
// it. A row refused for one of its cells when it is left opens that cell's edit; a write the
// database refuses leaves the typed values in the row and the cursor on it. A written row is read
// back, so that its cells show what was stored.
#pragma once
#include "platform/GridCore.h"
#include "platform/db/DbTypes.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class CDbConnection;

// How a column's cells look and take input.
enum ETableCell {
    TC_TEXT = 0,      // plain text, left
    TC_RIGHT,         // text, right-aligned (numbers)
    TC_CHECK,         // check box ("1"/"0")
    TC_PLAINCHECK,    // check box without the extended style (drawn the same here)
    TC_LIST,          // drop list of "id TAB text" lines: the id is stored, the text shown
    TC_BUTTON,        // text with a push button at its right edge
};

struct CTableColumn {
    QString field;          // the column as the table spells it
    QString caption;        // top heading
    int width = -1;         // pixels; -1: fitted to the contents
    int kind = TC_TEXT;
    int decimals = -1;      // shown with that many places; -1 as stored
    QString choices;        // TC_LIST: "id\ttext" lines
    bool readOnly = false;
};

// One grid sheet: the rows of `table` that match `where`, in `order`.
struct CTableSheet {
    QString table;                     // empty: nothing to show
    QVector<CTableColumn> cols;        // the visible columns, in grid order
    QString where;                     // condition with '?' placeholders
    QVariantList whereValues;
    QString order;                     // ORDER BY text
    QStringList keyFields;             // hidden key columns every new record gets ...
    QVariantList keyValues;            // ... with these values
    // Tables whose rows refer to column 0 of this sheet through the field named: a Delete
    // asks and removes them with the row, a renamed key takes them along.
    QVector<QPair<QString, QString>> dependents;
    QString sql;                       // a read-only query of its own instead of the table's rows
    bool readOnly = false;
    bool newRow = true;                // an empty row after the last for a new record
};

class CTableGridCore : public CGridCore {
public:
    CTableGridCore();
    ~CTableGridCore() override;

    // --- what the table editor calls ---
    virtual void Open();
    virtual void Close();
    bool IsLoaded() const;
    // Ends an open edit as Tab would (without the move) and writes the current row when it has
    // changes; false when the edit or the row was refused (the reason shown).
    bool CommitCurrentRow();

    // --- sheets ---
    // The description of sheet i (SetNumberSheets first); Load reads its rows.
    CTableSheet& Desc(int sheet) { return m_data[sheet].desc; }
    const CTableSheet& Desc(int sheet) const { return m_data[sheet].desc; }
    void LoadSheet(int sheet);
    void UnloadSheet(int sheet);
    bool IsSheetLoaded(int sheet) const;
    // The rows a sheet holds as records (the empty row not counted).
    long RecordCount() const;
    // More rows when the cursor or the view reached the last row read; the row count grows.
    virtual void OnHitBottom();
    bool AllFetched() const;

    // Any sheet's rows, whichever is shown.
    long RecordCountOf(int sheet) const;
    QString TextOf(int sheet, int col, long row) const;
    // Called after a sheet was loaded or another one shown (the widget lays the columns out).
    std::function<void()> m_onLayout;
    // Called after a row of the current sheet was written (the widget widens columns for it).
    std::function<void(long row)> m_onRowWritten;

    // The rowid of a row of the current sheet; 0 for a new, unwritten one.
    qint64 RowID(long row) const;
    bool IsRecordRow(long row) const;   // a stored or typed row, not the empty row
    bool IsRowDirty(long row) const;
    // Re-reads one row from the table (after a write, or a refused guarded write).
    void ReloadRow(long row);

    // The last write error (the engine's text); empty after a good write.
    QString LastError() const { return m_sLastError; }

    // The database the grid reads and writes: the catalogue unless a grid says otherwise.
    virtual CDbConnection* Database() const;

    // --- the cell protocol ---
    QString GetCellText(int col, long row) const override;
    void StoreCellText(int col, long row, const QString& text) override;
    bool OnCanMove(int oldCol, long oldRow, int newCol, long newRow) override;
    void OnRowChange(long oldRow, long newRow) override;
    bool OnEditStart(int col, long row) override;
    bool OnEditFinish(int col, long row, QString& text, bool cancelled) override;
    bool OnEditContinue(int oldCol, long oldRow, int* newCol, long* newRow) override;
    void OnSetCell(int col, long row, CGridCell* cell) override;
    void OnGetCell(int col, long row, CGridCell* cell) override;
    void OnLClicked(int col, long row, bool updn, bool processed) override;
    void OnDClicked(int col, long row, bool processed) override;
    void OnKeyDown(int* key, bool processed) override;
    void OnCharDown(int* key, bool processed) override;
    int OnGetColWidth(int col) const override;
    // No width of these grids is the user's: every one widens to its heading and numbers.
    bool OnIsDefaultColWidth(int) const override { return true; }
    int OnGetSideHdgWidth() const override { return 20; }
    int OnGetDefBackColor(int section) const override;

    // The widths fitted to the contents (the widget measures and tells).
    void SetFittedWidth(int sheet, int col, int width);

    // The colour dialog behind colour buttons: preset in, choice out; false for Cancel.
    using ColorChooser = std::function<bool(COLORREF&)>;
    static void SetColorChooser(ColorChooser chooser);
    static ColorChooser GetColorChooser();

protected:
    // --- the write notifications, in their order ---
    // Before a row is written: values may still be set (field -> value), also hidden ones.
    virtual void OnBeforeWrite(int sheet, long row, QVariantMap& values, bool isNew);
    // After a good write; isNew: the row was added (its rowid known now).
    virtual void OnAfterWrite(int sheet, long row, bool isNew);
    // A refused write: the default shows 60404 with the engine's text.
    // caption: 10105 ("Database error") when the database refused the write, MessageCaption() when
    // the grid refused a value before anything reached the database.
    virtual void OnWriteFailed(int sheet, long row, const QString& error, UINT caption);
    // Whether a text can be stored in its cell; false after the reason was shown. The default: a
    // value of its column's type (60986 through OnWriteFailed). Asked when an edit ends with a
    // changed text (a refusal keeps the edit open with it) and for the changed cells of a row
    // before it is written.
    virtual bool CheckCellText(int sheet, int col, long row, const QString& text);
    // A check of the whole row before the write; false stops it (the grid already told the user),
    // with *col the cell at fault when there is one.
    virtual bool CanWriteRow(int sheet, long row, int* col) { Q_UNUSED(sheet); Q_UNUSED(row); Q_UNUSED(col); return true; }
    // Delete on a record row. The default: the foundation's delete confirmation, or the
    // dependent-rows question when the sheet has dependents.
    virtual void OnDeleteRow(long row);
    // Deletes the row (and the dependents' rows of its key) in one transaction; false on error
    // (shown).
    bool DeleteRow(long row, bool withDependents);
    // Starting an edit on a sheet the grid does not allow yet: false refuses.
    virtual bool CanEditSheet(int sheet) { Q_UNUSED(sheet); return true; }
    // Shows another sheet once the current row is written; a refused row keeps its sheet shown.
    bool ShowSheetAfterWrite(int sheet);
    // An update names the values the row holds as this program read or wrote them last; no row
    // matched: another writer changed or deleted it (60751, and the row is read again).
    bool m_bGuardedUpdate = false;

    // A stored value as its cell shows it.
    static QString ToText(const QVariant& value);
    // The caption of the grid's notes (a text cut to its column's length).
    virtual UINT MessageCaption() const { return 1318; }
    int ColumnOf(int sheet, const QString& field) const;

private:
    struct SRow {
        qint64 rowid = 0;          // 0: not stored yet
        QStringList loaded;        // as read (a new row: empty texts)
        QVariantList stored;       // the values as read, for the guarded update
        QStringList texts;         // as shown now
        bool dirty = false;
    };
    struct SSheetData {
        CTableSheet desc;
        QVector<SRow> rows;
        bool loaded = false;
        bool all = false;
        QVector<int> fitted;
        QVector<CDbFieldInfo> types;   // of each visible column as the table declares it
        QVector<bool> shorts;          // columns the catalogue reads as 16-bit numbers
    };
    SSheetData& Data() { return m_data[GetGridSheet()]; }
    const SSheetData& Data() const { return m_data[GetGridSheet()]; }
    QString SelectText(const CTableSheet& d) const;
    bool Fetch(int sheet);
    void SyncRowCount(int sheet);
    bool WriteRow(long row);
    // The typed texts of a row as values of their columns' types; false after the reason was
    // shown, with *refused the first cell that holds none. *cut names the columns whose texts
    // were cut.
    bool TypedValues(int sheet, long row, bool isNew, QVariantMap& values, QStringList* cut, int* refused);
    // After a row was refused for one of its cells: the cursor goes to that cell and an edit opens
    // there with its text selected, so that the keys typed next mend it.
    void EditRefusedCell(int col, long row);
    void ReadColumnTypes(int sheet);
    bool KeyInUse(const CTableSheet& d, const QString& key, qint64 exceptRowid) const;
    QString ShownChoice(const CTableColumn& c, const QString& id) const;
    // The text a cell stores for one typed or chosen: a drop list's shown text becomes its id.
    // (OnSetCell then keeps a typed number in its column's form: "5,0" as 5, "2,5" as 2.5.)
    QString StoredText(int col, const QString& text) const;

    QVector<SSheetData> m_data;
    int m_nFetch = 200;
    QString m_sLastError;
    bool m_bWriting = false;

public:
    // Grid sheets and their descriptions go together.
    void SetSheets(int count);
};

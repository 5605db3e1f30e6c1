// The rows of one sheet tab: the Sheet_Data records of the sheet, read with
// "SELECT * FROM Sheet_Data WHERE SheetID=? ORDER BY RowID" when the sheet is first shown and
// again whenever it is shown again (another program may have changed it), kept typed as the table declares
// its columns, shown in entry order or in the order of the sheet's sort and filter, and written
// back through one road: a row's changed columns and its pending named fields in one statement.
//
// The 26 grid columns read fixed field positions of Sheet_Data (SheetColumnField); cell texts are
// made from the typed values (TeileID, Amount, IsolierID and Status "%i", Thickness "%.2f", Area
// "%f", texts as stored), and a text put into a cell is stored typed, so a row read again from
// the file shows the same texts. The empty last row of the grid exists only here.
#pragma once
#include "platform/db/DbTypes.h"
#include "jobs/JobCommandIds.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>
#include <QVector>
#include <memory>
#include <vector>

class CDbConnection;
class CSheetFieldsArena;

// Grid columns of the sheet (index = column number).
enum SHEET_COL {
    SC_TEILEID = 0, SC_LABEL = 1, SC_AMOUNT = 2, SC_V1 = 3, SC_V2 = 4, SC_V3 = 5, SC_M1 = 6, SC_M14 = 19,
    SC_COMMENTS = 20, SC_STATUS = 21, SC_THICKNESS = 22, SC_ISOLIER = 23, SC_AREA = 24, SC_UNITS = 25,
    SC_COUNT = 26
};

// Field positions of Sheet_Data (the order of its columns).
enum SHEET_FIELD {
    SF_ORDER = 0, SF_TEILEID = 1, SF_LABEL = 2, SF_AMOUNT = 3, SF_V1ID = 4, SF_THICKNESS = 7, SF_M1 = 8,
    SF_COMMENTS = 22, SF_AREA = 23, SF_UNITS = 24, SF_ISOLIERID = 25, SF_STATUS = 26, SF_TYPE = 27,
    SF_ABRECHTYP = 28, SF_GROESSTESEITE = 29, SF_CATEGORY = 33, SF_SHEETID = 34, SF_ROWID = 35, SF_CUTOUTS = 36,
    SF_TAGA = 41, SF_SUMTYPE = 45, SF_ERRMSG = 47, SF_ABRECHGRUPPE = 48, SF_LFDPOS = 49,
    SF_COUNT = 50
};

// The field position a grid column reads.
int SheetColumnField(int col);
// A cell holding "x": an end or a measurement the row's part does not have.
inline bool IsXCell(const QString& text)
{
    return text.trimmed().compare(QLatin1String("x"), Qt::CaseInsensitive) == 0;
}

// The SF_COUNT typed values of a row by field position, packed into one block (a tag byte per
// field, their offsets, then the numbers and the texts as UTF-8) instead of a variant per field:
// a sheet of 100,000 rows keeps a few hundred bytes a row. Every value keeps its type, so a value
// read back is the variant that was read or set, null texts and empty ones apart.
class CSheetFields {
public:
    CSheetFields() = default;   // every field null
    CSheetFields(const CSheetFields& other);
    CSheetFields& operator=(const CSheetFields& other);
    CSheetFields(CSheetFields&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    CSheetFields& operator=(CSheetFields&& other) noexcept;
    ~CSheetFields();

    int size() const { return SF_COUNT; }
    // The value of a field; a null variant beyond the fields.
    QVariant value(int field) const;
    // const, so that "fields[f] = v" does not compile (it would set a copy): use Set.
    const QVariant operator[](int field) const { return value(field); }
    // Whether the field holds text, and which (the cell texts take it without a variant).
    bool IsText(int field) const;
    QString Text(int field) const;
    // The text's first bytes, at most maxBytes of its UTF-8 (cut before a character, never in one).
    QString Text(int field, qsizetype maxBytes) const;
    void Set(int field, const QVariant& value);
    // Gives the fields a block of their own when it lies in an arena, so that they outlive it.
    void Detach();

    // Builds a row as it is read: the values of fields 0, 1, ... in turn; the rest stay null.
    class CBuilder {
    public:
        CBuilder();
        void Add(const QVariant& value);
        void AddText(const char* utf8, int size);   // a text as stored (UTF-8)
        // The values Add gives a variant of that type, without the variant (rows are read in
        // their thousands).
        void AddNull();
        void AddInt(int value);
        void AddLongLong(qint64 value);
        void AddDouble(double value);
        void AddFloat(float value);
        void AddBool(bool value);
        CSheetFields Take();                        // the row; the builder starts the next
        // The row with its block in the arena: the fields must not outlive it (see Detach).
        CSheetFields Take(CSheetFieldsArena& arena);

    private:
        friend class CSheetFields;
        bool Full() const { return m_count >= SF_COUNT; }
        void AddBytes(unsigned char tag, const void* bytes, int size);
        void Finish();
        unsigned char m_tags[SF_COUNT];
        quint32 m_ends[SF_COUNT];
        QVarLengthArray<char, 1024> m_payload;
        int m_count = 0;
    };

private:
    unsigned char* m_p = nullptr;   // the block; null while every field is null
};

// Memory for the blocks of many rows read at once, taken in large pieces and given back only
// as a whole: a sheet's rows cost no allocation each. A block changed to another size moves
// out to memory of its own.
class CSheetFieldsArena {
public:
    CSheetFieldsArena() = default;
    CSheetFieldsArena(const CSheetFieldsArena&) = delete;
    CSheetFieldsArena& operator=(const CSheetFieldsArena&) = delete;
    ~CSheetFieldsArena();
    unsigned char* Allocate(size_t size);

private:
    std::vector<unsigned char*> m_chunks;
    unsigned char* m_next = nullptr;
    size_t m_left = 0;
};

// One row of a sheet.
struct CSheetRow {
    qint64 rowId = 0;                 // 0 until the row is a record, or while its RowID waits for
                                      // a database that could not be reached
    CSheetFields fields;              // typed values by field position
    quint64 changed = 0;              // a bit per field position changed since the last write
    QHash<QString, QVariant> pending; // named fields set by name, by the column's own spelling
    bool isNew = false;               // the record is not inserted yet (its RowID drawn or not)
    bool unsaved = false;             // its last write failed
    // Its share of the sheet's totals, kept until its part, area, sum type or billing type change.
    double kanal = 0, form = 0;
    int totalsSumType = -1;           // the sheet's sum type the share was worked out for; -1 none
    // What the file holds of the fields the totals read (the fields of kShareFields), kept from
    // their first change until the row is written; without it the file holds them as they are
    // (a new row: nothing). Kept apart: most rows never change, and a sheet holds many rows.
    std::unique_ptr<QVariant[]> storedShare;   // 4 values while kept, else null
    static const int kShareFields[4];   // TeileID, SumType, Area, AbrechTyp

    CSheetRow();
    bool IsDirty() const { return changed != 0 || !pending.isEmpty() || isNew; }
    // Not stored as it is shown: its last write failed, or it still waits for its RowID.
    bool IsUnsaved() const { return unsaved || (isNew && rowId <= 0); }
    // Copies every field but SheetID and RowID from another row and marks them changed.
    void TakeContents(const CSheetRow& other);
    // Before a field of the totals changes: what the file holds of them is kept.
    void KeepStoredShare();
    // The row's write was committed: the file holds it as it is.
    void Written();
    // What changed is not to be written (a read-only sheet): the file holds the row as before.
    void DropChanges()
    {
        changed = 0;
        pending.clear();
    }
    // Takes every part of another row's state, the record's identity and its marks included.
    void CopyStateFrom(const CSheetRow& other);
};

// The rows of a sheet as they stood before a command over many rows: put back as they were when
// the command is cancelled or its write fails.
struct CSheetSnapshot {
    size_t allCount = 0;
    QVector<CSheetRow*> shown;
    bool entryOrder = true;
    std::vector<CSheetRow> rows;   // entry order; empty when only the count was taken
    bool modified = false, anyUnsaved = false;
    double storedKanal = 0, storedForm = 0;
};

class CSheetSource {
public:
    // Fields of the tab (see the sheet's set-up).
    int sheetId = 0;
    bool opened = false;
    bool modified = false;
    bool materialMark = false;
    bool rules = false;
    bool unreadable = false;          // its rows could not be read: shown empty and read-only
    int formattedAt = -1;
    int dataSourceIndex = -1;
    int gridSheet = 0;
    int tabId = 0;
    int sortCommand = ID_SORT_ENTRY_ORDER;
    int sortedColumn = -1;
    QString orderExpression;
    bool ascending = true;
    int filterIndex = 0;
    QString filterExpression;
    double storedKanal = 0, storedForm = 0;   // the sheet's totals as last written or read
    bool anyUnsaved = false;          // a row's write failed or a row waits for its RowID
    // Another workstation took the sheet over while it was shown: nothing of it is written, and
    // what was not stored is dropped when it is read again.
    bool taken = false;

    CSheetSource(int sheetId, bool rules, int gridSheet);
    ~CSheetSource();

    // Reads the sheet's rows; checks the names at positions 1 to 26 (a mismatch is a
    // database exception naming the position). Throws the database exception.
    void Load(CDbConnection& db);
    // Reads the sheet's rows again. The rows this program has not written keep what it gave
    // them: a new row, a row whose write failed, a row changed and not yet written keep their own
    // values over what is read (its share of the stored totals becomes the file's); one that
    // another program deleted meanwhile becomes a new row again. True when the file held other
    // rows than those held, which are then replaced (shown in entry order: the caller sorts and
    // filters again); false when it holds them as held, and nothing changes. Throws the
    // database exception, leaving the rows held.
    bool Reload(CDbConnection& db);
    // Rows shown in the grid (the empty last row not counted).
    long ShownCount() const { return long(m_shown.size()); }
    // The row of a grid row: a shown row, the empty last row, or null beyond.
    CSheetRow* Row(long gridRow);
    const CSheetRow* Row(long gridRow) const;
    bool IsEmptyRow(long gridRow) const { return gridRow == ShownCount(); }
    // The grid row of a row object, -1 when it is not shown.
    long GridRowOf(const CSheetRow* row) const;
    long GridRowOfId(qint64 rowId) const;
    // All rows in entry order (RowID).
    const std::vector<std::unique_ptr<CSheetRow>>& AllRows() const { return m_all; }

    // Cell texts of a grid row.
    QString CellText(long gridRow, int col) const;
    // Stores a cell text typed; marks the field changed when the value differs. False beyond, and
    // for a number the field cannot hold, which leaves the field as it was (the reason in *refused).
    bool SetCellText(long gridRow, int col, const QString& text, QString* refused = nullptr);
    static QString FieldText(const CSheetRow& row, int field);
    // The same, a text cut after maxBytes of its UTF-8 (what a cell can show of it).
    static QString FieldText(const CSheetRow& row, int field, qsizetype maxBytes);
    void SetField(CSheetRow& row, int field, const QVariant& value);
    // The typed value of a text for a field (its declared kind): a number read as NumberKind holds
    // it (a whole number's fraction dropped, as a typed amount's), other texts ("x") as written,
    // "" null. A number the field cannot hold (beyond its range, not finite) is refused: the null
    // variant, and the reason in *refused.
    QVariant ValueOf(int field, const QString& text, QString* refused = nullptr) const;

    // The empty last row took a part: it joins the shown rows (and the rows in entry order) with
    // the RowID given (0: drawn when the row is first written), and a new empty row follows.
    // Returns the row.
    CSheetRow* Materialize(qint64 rowId);
    // A row that waited for its RowID gets it.
    static void AssignRowID(CSheetRow& row, qint64 rowId);
    // Inserts new rows at a grid row: the contents from there on move count rows down, the rows
    // freed become empty; the RowIDs keep their order (the new ones are taken at the end).
    void InsertRows(long gridRow, const QVector<qint64>& newIds);
    // Removes a row (from both orders); returns it so that the caller can delete the record.
    std::unique_ptr<CSheetRow> Take(long gridRow);
    // Drops what this program has not stored: new rows go, changed rows hold what they held when
    // read (Reload then reads them as stored); shown in entry order.
    void ForgetUnwritten();
    // The rows as they stand now, and put back so: rows added since (at the end of the entry
    // order) go, the others take their state back. Without rowStates only the rows added go (a
    // command that only appends rows needs no copy of the others).
    std::unique_ptr<CSheetSnapshot> TakeSnapshot(bool rowStates = true) const;
    void Restore(const CSheetSnapshot& snapshot);
    // Shows rows in a given order (sorting and filtering); null: entry order.
    void SetShown(const QVector<CSheetRow*>* order);
    bool IsEntryOrder() const { return m_bEntryOrder; }

    // Column names and kinds of Sheet_Data as read at load.
    const QStringList& FieldNames() const { return m_names; }
    // The same in lower case, as the catalogue looks a row's columns up (made once, not per row).
    const QStringList& LowerFieldNames() const { return m_lowerNames; }
    int FieldIndex(const QString& name) const;   // case-blind, -1 when absent
    enum Kind { KindInt, KindReal, KindText };
    Kind FieldKind(int field) const { return field >= 0 && field < m_kinds.size() ? m_kinds[field] : KindText; }
    // The kind of number a field holds as the row's record holds it (a 16-bit amount, a float
    // thickness; Long or Double where the record has no member of its own); Text for a text.
    EDbFieldKind NumberKind(int field) const
    {
        return field >= 0 && field < m_numberKinds.size() ? m_numberKinds[field] : EDbFieldKind::Text;
    }
    // The declared size of a text column (VARCHAR(n)); 0 when none is declared.
    int FieldSize(int field) const { return field >= 0 && field < m_sizes.size() ? m_sizes[field] : 0; }

    // The one write road: every dirty row of the list in one transaction (a row's changed
    // columns and pending fields: an UPDATE, or an INSERT with SheetID and RowID). A row whose
    // write fails keeps its values and is marked unsaved; the engine's text is returned. A new
    // row whose last write failed updates a copy stored under its RowID (its commit may have
    // been stored all the same) before it is inserted. The statements run inside a transaction
    // the caller may hold.
    void WriteRow(CDbConnection& db, CSheetRow& row);

private:
    // The blocks of the rows read by Load; declared first so that it goes after the rows.
    std::vector<std::unique_ptr<CSheetFieldsArena>> m_arenas;
    std::vector<std::unique_ptr<CSheetRow>> m_all;   // entry order
    // The column check and the rows as read (their blocks in the arena).
    void ReadRows(CDbConnection& db, std::vector<std::unique_ptr<CSheetRow>>& rows, CSheetFieldsArena& arena);
    QVector<CSheetRow*> m_shown;
    std::unique_ptr<CSheetRow> m_empty;
    bool m_bEntryOrder = true;
    QStringList m_names;
    QStringList m_lowerNames;
    QStringList m_quotedNames;   // as the write road's statements name them
    QVector<Kind> m_kinds;
    QVector<EDbFieldKind> m_numberKinds;
    QVector<int> m_sizes;
    void TakeNumberKinds();
};

// The record-set base class, with the moves, finds and edits of the old DAO record sets.
//
// A class per table derives from it, binds its members to the table's columns in the table's
// defined order in its constructor, and names the table in GetDefaultSQL():
//
//   class CMaterialSet : public CDbRecordset {
//   public:
//       int m_MaterialID = 0; QString m_Mat; double m_Weight = 0;
//       explicit CMaterialSet(CDbConnection* db) : CDbRecordset(db) {
//           BindColumn("MaterialID", &m_MaterialID);
//           BindColumn("Mat", &m_Mat);
//           BindColumn("Weight", &m_Weight);
//       }
//       QString GetDefaultSQL() const override { return "Material"; }
//   };
//
// Changes are found by comparing each member with its value at Edit/AddNew. After AddNew every
// member holds its empty value (0, "", null date) and counts as untouched until it differs, so a
// column left alone gets its DEFAULT or NULL; to store an empty value (0, "") explicitly use
// SetFieldValue, and SetFieldNull to store NULL.
//
// Open fails with 3265, naming the column, when a bound column is missing. Columns that are not
// bound are reached by name with GetFieldValue/SetFieldValue. The base class can also be used
// as it is, with a table name or a SELECT as the source.
//
// Kinds: a dynaset fixes its keys at Open and reads the values at each move (it sees other
// sessions' changes, not their new rows until Requery); a snapshot reads everything at Open and
// Requery and is read-only (edits give 3027); a forward-only set is a snapshot that moves forward
// only. Only a record set over one table (source = a table name) can be updated; a SELECT source
// gives a read-only set. Without m_strSort the rows come in rowid order.
#pragma once
#include "platform/db/DbConnection.h"
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

class CDbPackedRows;
struct CDbPackedRowValue;

class CDbRecordset {
public:
    enum OpenType { dbOpenDynaset = 2, dbOpenSnapshot = 4, dbOpenForwardOnly = 8 };
    enum OpenOptions { dbReadOnly = 4, dbAppendOnly = 8 };   // append-only: a dynaset that starts empty
    enum EditMode { dbEditNone = 0, dbEditInProgress = 1, dbEditAdd = 2 };

    explicit CDbRecordset(CDbConnection* db);
    virtual ~CDbRecordset();
    CDbRecordset(const CDbRecordset&) = delete;
    CDbRecordset& operator=(const CDbRecordset&) = delete;

    // The table name (or a SELECT) used when Open gets no source.
    virtual QString GetDefaultSQL() const { return QString(); }

    void Open(int type = dbOpenDynaset, const QString& source = QString(), int options = 0);
    void Close();
    bool IsOpen() const { return m_open; }
    bool CanUpdate() const;
    // The connection the set reads through, and the table or SELECT it was opened with (before
    // Open: the default source), so that a caller can open a set of its own on the same rows.
    CDbConnection* GetConnection() const { return m_db; }
    QString GetSource() const { return m_source.isEmpty() ? GetDefaultSQL() : m_source; }

    // Applied at Open and Requery: a condition with '?' placeholders, its values, and an ORDER BY text.
    QString m_strFilter;
    QString m_strSort;
    QVariantList m_params;

    void Requery();

    // Moves. Open stands on the first row; an empty set is both BOF and EOF.
    void MoveFirst();
    void MoveNext();
    void MovePrev();
    void MoveLast();
    bool IsBOF() const;
    bool IsEOF() const;
    long GetRecordCount() const;
    long GetAbsolutePosition() const;   // -1 at BOF/EOF

    // A bookmark names a row for the life of the record set (the rowid for a table).
    qint64 GetBookmark() const;
    void SetBookmark(qint64 bookmark);
    qint64 GetLastModifiedBookmark() const { return m_lastModified; }

    // A condition with '?' placeholders and its values. A failed find leaves the position as it was.
    // Finds evaluate the condition in the database (for a table set: against the stored rows).
    bool FindFirst(const QString& condition, const QVariantList& values = {});
    bool FindNext(const QString& condition, const QVariantList& values = {});
    bool FindPrev(const QString& condition, const QVariantList& values = {});
    bool FindLast(const QString& condition, const QVariantList& values = {});

    // Editing as DAO does it: Update writes only the columns changed since Edit/AddNew; after
    // AddNew + Update the position is unchanged and the new row is GetLastModifiedBookmark(); a
    // failed Update writes nothing and stays in edit mode with the values kept. Moving away
    // cancels a pending edit.
    void AddNew();
    void Edit();
    void Update();
    void Delete();
    void CancelUpdate();
    int GetEditMode() const { return m_editMode; }
    bool IsDeleted() const { return m_currentDeleted; }   // current row removed (here or elsewhere)

    // Field access by name (bound or not) and by position.
    int GetFieldCount() const { return m_fields.size(); }
    CDbFieldInfo GetFieldInfo(int index) const;
    int GetFieldIndex(const QString& name) const;   // case-blind, -1 when absent
    QVariant GetFieldValue(const QString& name) const;
    QVariant GetFieldValue(int index) const;
    void SetFieldValue(const QString& name, const QVariant& value);   // in edit mode only
    bool IsFieldNull(const QString& name) const;
    void SetFieldNull(const QString& name, bool null = true);          // in edit mode only
    // The kind of number the member bound to the column holds (Byte, Short, Long, Single or
    // Double): a value beyond it would not survive the member. `stored` for any other column.
    EDbFieldKind GetBoundKind(const QString& column, EDbFieldKind stored) const;

protected:
    // Binding: call in the constructor, in the table's column order.
    void BindColumn(const QString& column, bool* member);
    void BindColumn(const QString& column, quint8* member);
    void BindColumn(const QString& column, qint16* member);
    void BindColumn(const QString& column, qint32* member);
    void BindColumn(const QString& column, quint32* member);
    void BindColumn(const QString& column, qint64* member);
    void BindColumn(const QString& column, float* member);
    void BindColumn(const QString& column, double* member);
    void BindColumn(const QString& column, QString* member);
    void BindColumn(const QString& column, QDateTime* member);
    void BindColumn(const QString& column, QDate* member);
    void BindColumn(const QString& column, QByteArray* member);
    void BindColumn(const QString& column, QVariant* member);   // keeps the typed value, null included

    CDbConnection* GetDatabase() const { return m_db; }

private:
    enum class EMember { Bool, U8, I16, I32, U32, I64, F32, F64, Str, DateTime, Date, Bytes, Var };
    // A member's value kept to compare with later, in the member's own type.
    struct SKept {
        union {
            bool b;
            quint8 u8;
            qint16 i16;
            qint32 i32;
            quint32 u32;
            qint64 i64;
            float f32;
            double f64;
        } n = {};
        QString str;
        QDateTime dateTime;
        QDate date;
        QByteArray bytes;
        QVariant var;
    };
    // Changes are found on the members themselves: a member is compared with its kept value
    // (or with its type's empty value) in its own type, as QVariant compares equal types.
    struct SBinding {
        QString column;
        EMember type;
        void* member;
        int field = -1;
        // The four flags side by side: a row cleared sets them in one store.
        bool isNull = true;
        bool nullIsEmpty = true; // while null, the member stands for null when it is empty;
                                 // otherwise when it still holds atNull
        bool nullAtEdit = true;
        bool forced = false;     // set through SetFieldValue/SetFieldNull
        SKept atNull;
        SKept atEdit;            // at Edit (AddNew starts from empty members)
        mutable float lastFloat = 0.0f;          // a float member's last value and its stored double
        mutable double lastFloatStored = 0.0;
    };

    void AddBinding(const QString& column, EMember type, void* member);
    QVariant ReadMember(const SBinding& b) const;
    static void Keep(const SBinding& b, SKept& kept);
    static bool SameAsKept(const SBinding& b, const SKept& kept);
    static inline bool MemberIsEmpty(const SBinding& b);   // ReadMember(b) == its value for null
    void WriteMember(SBinding& b, const QVariant& typed);
    void WriteEmpty(SBinding& b);   // WriteMember(b, QVariant())
    // Every member empty and standing for null, as WriteEmpty and the flags of a null value
    // give them, the members grouped by their size (rows are cleared twice per row added).
    void ClearMembers();
    // The member from a stored value of a column of `kind`, as WriteMember of its typed value.
    void WriteStored(SBinding& b, const CDbPackedRowValue& v, EDbFieldKind kind);
    bool EffectiveNull(const SBinding& b) const;
    // slot = DbStorageValue(ReadMember(b), kind), in the slot's own storage where it can.
    void StoreMember(QVariant& slot, const SBinding& b, EDbFieldKind kind) const;
    QVariant BoundValue(const SBinding& b) const;   // typed value of the column, null when null
    int BindingOf(int field) const;

    void RequireOpen() const;
    void RequireScroll() const;
    void RequireUpdatable() const;
    bool HasCurrent() const;
    void LoadKeys();
    void ReadCurrent();
    void SetRowValues(const QVector<QVariant>& values);
    void ApplyRowValues();                 // members from m_values
    void ReadStoredRow(int index);         // a row in memory straight into the members
    bool HasStoredRows() const;
    QVector<QVariant> StoredRow(int index) const;   // typed; all null out of range
    void DecodeStoredRow(int index, QVector<QVariant>* out) const;
    void ClearRowValues();
    void GoTo(int index);
    void CancelPendingEdit();
    bool FindIn(const QString& condition, const QVariantList& values, int from, int step);
    QString SelectList() const;
    QString BuildSelect(bool keysOnly) const;
    void BeginEditState();
    int FieldOrThrow(const QString& name) const;
    void RequireEditMode() const;

    CDbConnection* m_db;
    std::shared_ptr<CDbConnState> m_state;
    QVector<SBinding> m_bindings;
    // The members by what clears them: numbers by their width (all bits zero is their empty
    // value), texts, and the rest (their bindings).
    QVector<void*> m_members8;
    QVector<void*> m_members16;
    QVector<void*> m_members32;
    QVector<void*> m_members64;
    QVector<QString*> m_textMembers;
    QVector<int> m_otherMembers;
    QVector<CDbFieldInfo> m_fields;
    QVector<int> m_fieldBinding;          // per field: its binding, -1 when unbound
    QStringList m_quotedFields;           // per field: the quoted name
    QVector<int> m_insertColumns;         // the columns of m_insertSql
    QString m_insertSql;                  // the last INSERT, kept while rows change the same columns
    QVariantList m_updateValues;

    bool m_open = false;
    int m_type = dbOpenDynaset;
    int m_options = 0;
    QString m_source;           // table name or SELECT
    QString m_table;            // real table name for a table source
    QString m_rowKey;           // the expression naming one of its rows
    bool m_query = false;

    QVector<qint64> m_keys;               // rowids (table) or row numbers (query/snapshot)
    std::unique_ptr<CDbPackedRows> m_rows;   // snapshot/forward-only/query: rows in memory, as read
    int m_rowSkip = 0;                    // leading values of a stored row that are not fields
    int m_pos = -1;                       // -1 BOF, m_keys.size() EOF
    bool m_currentDeleted = false;        // the current row was removed by another session
    bool m_removedAtPos = false;          // the current row was deleted here; m_pos names the next
    QVector<QVariant> m_values;           // current row, typed
    bool m_valuesClear = false;           // every value of m_values is null (ClearRowValues)
    QVector<QVariant> m_editStart;
    QVector<bool> m_dirty;                // unbound columns changed since Edit/AddNew
    int m_editMode = dbEditNone;
    bool m_editFromEmpty = false;         // AddNew: every member was empty at the start
    qint64 m_lastModified = -1;
};

// The two sides a sheet's rows move between: the outside rows (the company database, or table
// Remote_Data standing for it) and the local rows (Sheet_Data of the jobs database).
//
// Both sides report a failure by throwing CDbException with the engine's text; the transfer
// paths catch it, show it and roll back. Every numeric column is a 32-bit integer or a double,
// so ids and amounts above 32767 travel unchanged.
#pragma once
#include "platform/db/DbException.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <array>
#include <functional>
#include <memory>

namespace farlink {

// One outside row, in the outside table's binding order. The outside column "Overrides" is
// neither read nor written and so has no member.
struct CRemoteData {
    qint32 m_Order = 0;
    qint32 m_TeileID = 0;
    QString m_Position;              // Sheet_Data.Label
    qint32 m_Amount = 0;
    QString m_V1ID, m_V2ID, m_V3ID;
    double m_Thickness = 0;
    std::array<QString, 14> m_M;     // M1 .. M14
    QString m_Comments;
    double m_Area = 0;
    QString m_Gruppe;                // Sheet_Data.Units
    qint32 m_IsolierID = 0;
    qint32 m_Stat = 0;               // Sheet_Data.Status
    qint32 m_Type = 0;
    double m_GroessteSeite = 0;
    QString m_Category;
    qint32 m_SheetID = 0;
    qint32 m_RowID = 0;
    QString m_Firma;                 // written only: the company id
    bool m_Uebernahme = false;       // written only: false
    QString m_Cutouts;
    qint32 m_Fertigungsart = 0;
    qint32 m_AbrechTyp = 0;
    QString m_Aux3;                  // written: the article code
};

// The outside columns in binding order, as the table defines them ("Order" is a reserved word:
// each engine quotes it its own way; the others go out unquoted).
const QStringList& RemoteColumns();
// The row's values in RemoteColumns() order: qint32, double, QString or bool.
QVariantList RemoteValues(const CRemoteData& row);
// A row from values in RemoteColumns() order, as a driver hands them back (numbers may come as
// text or 64-bit; null is the empty value). Throws CDbException when the count differs.
CRemoteData RemoteFromValues(const QVariantList& values);
// The comparison of the quick and direct write paths: every copied column, texts exactly and
// numbers by value (Order, Firma and Uebernahme do not count).
bool SameRow(const CRemoteData& a, const CRemoteData& b);

// The outside rows. An implementation is connected when it is made (a failure throws) and
// works on one table; the sheet filter of every call is SheetID = the sheet id.
class CRemoteRows {
public:
    virtual ~CRemoteRows() = default;

    // One transaction on the outside connection. Rollback never throws.
    virtual void BeginTrans() = 0;
    virtual void CommitTrans() = 0;
    virtual void Rollback() noexcept = 0;

    // The number of the sheet's rows.
    virtual int CountRows(int sheetId) = 0;
    // The sheet's rows in one forward pass; `row` is called for each one. An error of the
    // engine half-way throws after the rows already handed over.
    virtual void ReadRows(int sheetId, const std::function<void(const CRemoteData&)>& row) = 0;
    virtual void InsertRow(const CRemoteData& row) = 0;
    // Rewrites every column of the row found by its SheetID and RowID.
    virtual void UpdateRow(const CRemoteData& row) = 0;
    virtual void DeleteRow(int sheetId, int rowId) = 0;
    virtual void DeleteRows(int sheetId) = 0;
};

// What the module needs of the sheet a transfer works on.
struct CSheetInfo {
    int m_SheetID = 0;
    QString m_Title;
    int m_MaterialID = 0;
    int m_DruckStufeID = 0;
    int m_DichtheitsklassenID = 0;
};

// The local side: the jobs database. Its transactions span every file of the session, so the
// linked table Remote_Data of the jobs database is covered by them too.
class CLocalRows {
public:
    virtual ~CLocalRows() = default;

    virtual void BeginTrans() = 0;
    virtual void CommitTrans() = 0;
    virtual void Rollback() noexcept = 0;

    // The sheet's record; false when there is none.
    virtual bool FindSheet(int sheetId, CSheetInfo& sheet) = 0;
    virtual int CountRows(int sheetId) = 0;
    // The sheet's rows in RowID order, in the outside shape (Label as Position, Units as
    // Gruppe, Status as Stat); Firma, Uebernahme and Order are left empty.
    virtual QVector<CRemoteData> ReadRows(int sheetId) = 0;
    // Adds a local row from an outside row: Order 0, the other columns as read.
    virtual void InsertRow(const CRemoteData& row) = 0;
    // Removes the sheet's rows and the rows of no sheet (SheetID 0).
    virtual void DeleteRows(int sheetId) = 0;
    // Counts up the job's running number LfdNr.
    virtual void RaiseJobNumber(int jobId) = 0;
};

} // namespace farlink

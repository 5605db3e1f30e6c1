#include "NestedParts.h"
#include "platform/db/DbConnection.h"
#include <cmath>

void CNestedParts::Open(CDbConnection& db, int shopNo)
{
    // Parts_Data's column RowID hides SQLite's own key, which is _rowid_ here. Rows the built-in
    // nester did not place (other machines) keep PlateID NULL and take no part.
    const CDbRows rows = db.Select(
        QStringLiteral("SELECT p._rowid_, p.Length, p.Width, p.RowID, p.IdxBRN, p.Pieces, p.MachineID, p.MaterialID, "
                       "s.Thickness, p.Orientation, p.NestParam "
                       "FROM Parts_Data p INNER JOIN Sheet_Data s ON p.RowID = s.RowID "
                       "WHERE p.ShopNo = ? AND p.PlateID IS NOT NULL AND p.PlateID <> 0 "
                       "ORDER BY p.MaterialID, s.Thickness, p.IdxBRN, p.RowID, p._rowid_"),
        {shopNo});
    m_Rows.clear();
    m_Rows.reserve(size_t(rows.Count()));
    for (int i = 0; i < rows.Count(); ++i) {
        KNestRow r;
        r.key = rows.Value(i, 0).toLongLong();
        r.length = rows.Value(i, 1).toInt();
        r.width = rows.Value(i, 2).toInt();
        r.rowId = rows.Value(i, 3).toInt();
        r.idxBrn = rows.Value(i, 4).toInt();
        r.pieces = rows.Value(i, 5).toInt();
        r.machineId = rows.Value(i, 6).toInt();
        r.materialId = rows.Value(i, 7).toInt();
        r.thickness = rows.Value(i, 8).toDouble();
        r.orientation = rows.Value(i, 9).toFloat();
        r.nestParam = rows.Value(i, 10).toString();
        m_Rows.push_back(r);
    }
}

bool CNestedParts::SameGroup(const KNestRow& first, const KNestRow& row)
{
    // Thicknesses are stored as floats: 1.04 against 1.00 must count as within 0.05.
    return row.materialId == first.materialId && std::fabs(row.thickness - first.thickness) <= 0.05 + 1e-6;
}

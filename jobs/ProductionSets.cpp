// The production database's record sets and their small operations.
#include "jobs/ProductionSets.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "jobs/JobServices.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// The real path of a stored file name ('\' read as '/'); "" when it does not exist.
QString RealPath(const QString& stored)
{
    QString p = stored;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Links and ".." parts are resolved here, so /data/../etc/x is compared as /etc/x in IsInside
    // and not by its stored spelling.
    return QFileInfo(p).canonicalFilePath();
}

// A material's name as the stock messages give it.
QString StockName(int materialId)
{
    return ResolveID(QStringLiteral("materialarten"), materialId);
}

// A plain, case-sensitive prefix test, so both paths must already have gone through RealPath. An
// empty path or folder gives false; a vanished file or an unset data path therefore matches
// nothing.
bool IsInside(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // The closing slash keeps sibling folders out: with /data as the folder, /data/a.txt is inside
    // and /database/a.txt is not.
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(base);
}

} // namespace

// Each member is handed over by address under its column's name. A member's type and its column
// must therefore be changed together, and a new column needs both a member and a line here.
CProductionSet::CProductionSet(CDbConnection* db) : CProdRecordset(db)
{
    BindColumn(QStringLiteral("Length"), &m_Length);
    BindColumn(QStringLiteral("Width"), &m_Width);
    BindColumn(QStringLiteral("ShopNo"), &m_ShopNo);
    BindColumn(QStringLiteral("RowID"), &m_RowID);
    BindColumn(QStringLiteral("LfdNr"), &m_LfdNr);
    BindColumn(QStringLiteral("IdxBRN"), &m_IdxBRN);
    BindColumn(QStringLiteral("PlateID"), &m_PlateID);
    BindColumn(QStringLiteral("NestSeq"), &m_NestSeq);
    BindColumn(QStringLiteral("Tag1"), &m_Tag1);
    BindColumn(QStringLiteral("Tag2"), &m_Tag2);
    BindColumn(QStringLiteral("Tag3"), &m_Tag3);
    BindColumn(QStringLiteral("Tag4"), &m_Tag4);
    BindColumn(QStringLiteral("Tag5"), &m_Tag5);
    BindColumn(QStringLiteral("Tag6"), &m_Tag6);
    BindColumn(QStringLiteral("Tag7"), &m_Tag7);
    BindColumn(QStringLiteral("Tag8"), &m_Tag8);
    BindColumn(QStringLiteral("Tag9"), &m_Tag9);
    BindColumn(QStringLiteral("Tag10"), &m_Tag10);
    BindColumn(QStringLiteral("Tag11"), &m_Tag11);
    BindColumn(QStringLiteral("Tag12"), &m_Tag12);
    BindColumn(QStringLiteral("Assembly"), &m_Assembly);
    BindColumn(QStringLiteral("Assembly2"), &m_Assembly2);
    BindColumn(QStringLiteral("Barcode"), &m_Barcode);
    BindColumn(QStringLiteral("MachineID"), &m_MachineID);
    BindColumn(QStringLiteral("MaterialID"), &m_MaterialID);
    BindColumn(QStringLiteral("PartType"), &m_PartType);
    BindColumn(QStringLiteral("Pieces"), &m_Pieces);
    BindColumn(QStringLiteral("Orientation"), &m_Orientation);
    BindColumn(QStringLiteral("Flipped"), &m_Flipped);
    BindColumn(QStringLiteral("NestParam"), &m_NestParam);
}

// The plate and frame sizes of this set are bound to 16-bit members, unlike the 32-bit sizes of
// parts and used plates, so a value must stay within 32767.
CUsedFramesSet::CUsedFramesSet(CDbConnection* db) : CProdRecordset(db)
{
    BindColumn(QStringLiteral("Amount"), &m_Amount);
    BindColumn(QStringLiteral("Length"), &m_Length);
    BindColumn(QStringLiteral("CutLength"), &m_CutLength);
    BindColumn(QStringLiteral("Width"), &m_Width);
    BindColumn(QStringLiteral("CutWidth"), &m_CutWidth);
    BindColumn(QStringLiteral("FrameID"), &m_FrameID);
    BindColumn(QStringLiteral("PartType"), &m_PartType);
    BindColumn(QStringLiteral("Special"), &m_Special);
    BindColumn(QStringLiteral("Corners"), &m_Corners);
    BindColumn(QStringLiteral("ShopNo"), &m_ShopNo);
    BindColumn(QStringLiteral("RowID"), &m_RowID);
    BindColumn(QStringLiteral("ConnectionNo"), &m_ConnectionNo);
}

CUsedPlatesSet::CUsedPlatesSet(CDbConnection* db) : CProdRecordset(db)
{
    BindColumn(QStringLiteral("MaterialID"), &m_MaterialID);
    BindColumn(QStringLiteral("Thickness"), &m_Thickness);
    BindColumn(QStringLiteral("Length"), &m_Length);
    BindColumn(QStringLiteral("CutLength"), &m_CutLength);
    BindColumn(QStringLiteral("Width"), &m_Width);
    BindColumn(QStringLiteral("CutWidth"), &m_CutWidth);
    BindColumn(QStringLiteral("Amount"), &m_Amount);
    BindColumn(QStringLiteral("NumNested"), &m_NumNested);
    BindColumn(QStringLiteral("ShopNo"), &m_ShopNo);
    BindColumn(QStringLiteral("PlateNo"), &m_PlateNo);
    BindColumn(QStringLiteral("PlateID"), &m_PlateID);
    BindColumn(QStringLiteral("Utilization"), &m_Utilization);
}

// The base class is constructed before the members, so the message is built from the parameters
// and not from m_nMaterial and m_dThickness.
CStockShort::CStockShort(int materialId, double thickness)
    : CDbException(0, FormatStr(61103, StockName(materialId), NumberToText(thickness, 2))), m_nMaterial(materialId),
      m_dThickness(thickness)
{
}

QString CStockShort::GivenUpText(int nestings) const
{
    return FormatStr(61101, StockName(m_nMaterial), NumberToText(m_dThickness, 2), nestings);
}

QString CStockShort::Remedy()
{
    return _str(61102);
}

CPlatesSet::CPlatesSet(CDbConnection* db) : CProdRecordset(db)
{
    BindColumn(QStringLiteral("MaterialID"), &m_MaterialID);
    BindColumn(QStringLiteral("Thickness"), &m_Thickness);
    BindColumn(QStringLiteral("Length"), &m_Length);
    BindColumn(QStringLiteral("Width"), &m_Width);
    BindColumn(QStringLiteral("Amount"), &m_Amount);
}

// Must run before AddToStock: it chooses the plates that are searched there and keeps the material
// and thickness that a CStockShort names.
void CPlatesSet::SelectPlates(int materialId, double thickness, bool all)
{
    m_nSelectedMaterial = materialId;
    m_dSelectedThickness = thickness;
    // Parameters are matched to the question marks by position: the material first, then the
    // thickness if it is filtered. A condition with a placeholder added later must append its
    // value in the same order.
    m_params = {materialId};
    // A thickness of 0 or less leaves the condition out, so every thickness of the material is
    // selected.
    if (thickness > 0) {
        // The tolerance takes up rounding in the stored thickness. A request for 15.996 is bound
        // as 16.00: a plate of 15.96 is 0.04 away and matches, one of 16.06 is 0.06 away and does
        // not.
        m_strFilter = QStringLiteral("MaterialID = ? AND ABS(Thickness - ?) < 0.05");
        // Two decimals as the plate list shows them; bound as a number, never as locale text.
        m_params.append(NumberValue(NumberToText(thickness, 2)));
    } else {
        m_strFilter = QStringLiteral("MaterialID = ?");
    }
    // With infinite plates the amount says nothing, so rows at 0 must stay selectable. Otherwise a
    // row whose amount is NULL drops out as well, since the comparison is not true for it.
    if (!g_bInfinitePlates && !all)
        m_strFilter += QStringLiteral(" AND Amount > 0");
    m_strSort = QStringLiteral("Thickness ASC, Length DESC, Width DESC");
    // Filter, parameters and sort order have to be set by now, because the query runs here. A set
    // that is already open is queried again, so it can be reused for the next material.
    if (IsOpen())
        Requery();
    else
        Open();
}

// The set only finds the row; the amount is changed by an UPDATE on that row's rowid, not by
// writing back m_Amount, which may be out of date. A delta of 0 goes the adding way.
void CPlatesSet::AddToStock(int length, int width, int delta)
{
    if (g_bInfinitePlates)
        return;
    // Plates are looked up with the longer side as Length: a call with 1250 x 2500 searches for
    // Length 2500 and Width 1250, the same as one with 2500 x 1250.
    const int longer = std::max(length, width);
    const int shorter = std::min(length, width);
    if (delta < 0) {
        // The amount is looked at again by the change itself: of two workstations booking the
        // last plate, the second learns here that it is gone, and the stock never counts fewer
        // plates than were used.
        const int count = -delta;
        // Asking for enough plates in the search passes over a smaller row of the same size: with
        // rows of 2 and 5, a delta of -3 takes from the second. A booking is not split, so two
        // rows of 2 cannot serve it.
        if (CDbRecordset::FindFirst(QStringLiteral("Length = ? AND Width = ? AND Amount >= ?"), {longer, shorter, count})) {
            CDbConnection* db = Database();
            db->Execute(QStringLiteral("UPDATE Plates SET Amount = Amount - ? WHERE rowid = ? AND Amount >= ?"),
                        {count, GetBookmark(), count});
            // No row is affected when the amount fell below the count, or the row went, after the
            // search. Control then falls through to the throw, without trying another row of that
            // size.
            if (db->GetRecordsAffected() == 1) {
                // The UPDATE went past the bound members, so the current row is read again to
                // bring m_Amount up to date.
                RefreshCurrent();
                return;
            }
        }
        // Reached both when the search finds nothing and when the UPDATE changes nothing; in
        // either case this call has taken no plate.
        throw CStockShort(m_nSelectedMaterial, m_dSelectedThickness);
    }
    // Returning plates of a size that is not selected creates no stock row for them.
    if (!CDbRecordset::FindFirst(QStringLiteral("Length = ? AND Width = ?"), {longer, shorter}))
        return;
    // Relative to the stored amount, so that workstations booking at once both count.
    Database()->Execute(QStringLiteral("UPDATE Plates SET Amount = COALESCE(Amount, 0) + ? WHERE rowid = ?"),
                        {delta, GetBookmark()});
    RefreshCurrent();
}

CAccessoryDataSet::CAccessoryDataSet(CDbConnection* db) : CProdRecordset(db)
{
    BindColumn(QStringLiteral("ShopNo"), &m_ShopNo);
    BindColumn(QStringLiteral("RowID"), &m_RowID);
    BindColumn(QStringLiteral("AccessID"), &m_AccessID);
    BindColumn(QStringLiteral("Quantity"), &m_Quantity);
}

// The catalogue is asked before the set is touched, so an unknown accessory leaves no half-made
// row. The caller cannot tell that case from a database error, as both give false.
bool CAccessoryDataSet::AddAccessory(int shopNo, int rowId, int accessId, double quantity)
{
    if (!GetJobServices()->AccessoryExists(accessId))
        return false;
    try {
        EnsureOpen();
        // The values belong to the row begun by AddNew and are written by Update, so the order of
        // these calls matters.
        CDbRecordset::AddNew();
        SetFieldValue(QStringLiteral("ShopNo"), shopNo);
        SetFieldValue(QStringLiteral("RowID"), rowId);
        SetFieldValue(QStringLiteral("AccessID"), accessId);
        SetFieldValue(QStringLiteral("Quantity"), quantity);
        CDbRecordset::Update();
        return true;
    } catch (const CDbException&) {
        try {
            // A failure in EnsureOpen leaves no edit to cancel, hence the test. A failure after
            // AddNew does, and the pending row has to go before the set is used again.
            if (IsOpen() && GetEditMode() != dbEditNone)
                CancelUpdate();
        } catch (const CDbException&) {
            // The write's own failure is what is reported; a cancel that fails too adds nothing to it.
        }
        return false;
    }
}

CCutoutsSet::CCutoutsSet(CDbConnection* db) : CProdRecordset(db)
{
    BindColumn(QStringLiteral("RowID"), &m_RowID);
    BindColumn(QStringLiteral("CutoutType"), &m_CutoutType);
    BindColumn(QStringLiteral("Size1"), &m_Size1);
    BindColumn(QStringLiteral("Size2"), &m_Size2);
    BindColumn(QStringLiteral("MaterialID"), &m_MaterialID);
    BindColumn(QStringLiteral("ShopNo"), &m_ShopNo);
    BindColumn(QStringLiteral("ShapeName"), &m_ShapeName);
}

CExtFilesSet::CExtFilesSet(CDbConnection* db) : CProdRecordset(db)
{
    BindColumn(QStringLiteral("ShopNo"), &m_ShopNo);
    BindColumn(QStringLiteral("FilePath"), &m_FilePath);
    BindColumn(QStringLiteral("FileType"), &m_FileType);
    BindColumn(QStringLiteral("FileID"), &m_FileID);
}

// The path is stored as given, which is the spelling RemoveFile must be called with. Duplicates
// are not looked for: adding a path twice makes two rows.
void CExtFilesSet::AddFile(int shopNo, const QString& path, int fileType)
{
    try {
        EnsureOpen();
        CDbRecordset::AddNew();
        SetFieldValue(QStringLiteral("ShopNo"), shopNo);
        SetFieldValue(QStringLiteral("FilePath"), path);
        SetFieldValue(QStringLiteral("FileType"), fileType);
        CDbRecordset::Update();
    } catch (const CDbException& e) {
        try {
            if (IsOpen() && GetEditMode() != dbEditNone)
                CancelUpdate();
        } catch (const CDbException&) {
            // The write's own failure is what is reported; a cancel that fails too adds nothing to it.
        }
        // Reported after the cancel, with the text of the write's exception.
        ReportError(e.Text());
    }
}

void CExtFilesSet::RemoveFile(int shopNo, const QString& path)
{
    try {
        // MIN picks a single row among duplicates: with the path at rowid 4 and 9, only 4 goes.
        // Without a match the subquery gives NULL, which equals no rowid, so nothing is deleted
        // and no error arises.
        Database()->Execute(QStringLiteral("DELETE FROM ExtFiles WHERE rowid = "
                                           "(SELECT MIN(rowid) FROM ExtFiles WHERE ShopNo = ? AND FilePath = ?)"),
                            {shopNo, path});
        if (IsOpen())
            RefreshCurrent();
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
}

// For each row the file goes first, then the row. If the row's delete fails, the row still names
// the file, and a later call finds no file and just removes the row.
void CExtFilesSet::DeleteFiles(int shopNo)
{
    try {
        CDbConnection* db = Database();
        // The production file is shared: a row may name any path. Only files where runs put
        // theirs are deleted.
        const QString dataPath = RealPath(GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), QString()));
        // The rows are fetched as a list of their own, so deleting them in the loop does not
        // depend on the set's cursor or filter.
        const CDbRows rows =
            db->Select(QStringLiteral("SELECT rowid, FilePath FROM ExtFiles WHERE ShopNo = ? ORDER BY rowid"), {shopNo});
        for (int i = 0; i < rows.Count(); ++i) {
            const QString file = RealPath(rows.Value(i, 1).toString());
            // The isFile test keeps a row that names a folder from being acted on.
            if (IsInside(file, dataPath) && QFileInfo(file).isFile())
                QFile::remove(file);   // a file that cannot be deleted is left
            // The row goes even when its file was kept or could not be deleted. An error here ends
            // the loop: later rows and their files stay, while files already deleted do not come
            // back.
            db->Execute(QStringLiteral("DELETE FROM ExtFiles WHERE rowid = ?"), {rows.Value(i, 0)});
        }
        if (IsOpen())
            RefreshCurrent();
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
}

// The text is added to, not cleared first. The set's own filter and parameters are replaced, so an
// earlier selection is lost. After an error the text keeps the paths read so far.
void CExtFilesSet::GetFileList(int shopNo, QString& text)
{
    try {
        m_strFilter = QStringLiteral("ShopNo = ?");
        m_params = {shopNo};
        if (IsOpen())
            Requery();
        else
            Open();
        while (!IsEOF()) {
            text += m_FilePath + QLatin1Char('\n');
            MoveNext();
        }
        Close();
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
}

// The production run: start, finish, cancel and clean, checkpoints, registered files, plates
// and stock bookings, the summary.
#include "geometry/DuctFactory.h"
#include "app/DatabaseNames.h"
#include "app/Globals.h"
#include "app/Hooks.h"
#include "app/HostHelpers.h"
#include "app/UniqueIDs.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "geometry/ShapeList.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/OrderInfo.h"
#include "jobs/ProductionSets.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char* const kRunTables[] = {"Parts_Data", "Frames_Data", "Plates_Data", "Cutout_Data", "Accessory_Data"};

// The data folder with '/' separators and no trailing one; "" when the setting is empty.
QString DataFolder()
{
    QString folder = GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path")).trimmed();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

void BookStock(CPlatesSet& stock, int materialId, double thickness, int delta, const QSize& size)
{
    stock.SelectPlates(materialId, thickness, delta > 0);
    stock.AddToStock(size.width(), size.height(), delta);
}

} // namespace

std::function<int(const QString&, intptr_t, void*)>& FactoryHookFn()
{
    static std::function<int(const QString&, intptr_t, void*)> fn = CallHook;
    return fn;
}

CDuctFactory* GetFactory()
{
    static CDuctFactory factory;
    return &factory;
}

CDuctFactory::CDuctFactory() = default;

CDuctFactory::~CDuctFactory()
{
    CloseAll();
}

int CDuctFactory::FireHook(const QString& event, int shopNo)
{
    const auto& hook = FactoryHookFn();
    return hook ? hook(event, intptr_t(shopNo), nullptr) : 0;
}

int CDuctFactory::KeptRecordCount() const
{
    return int(m_Kept.frames.size() + m_Kept.accessories.size() + m_Kept.cutouts.size() + m_Kept.parts.size());
}

// ---------------------------------------------------------------------------------------
// Start

int CDuctFactory::StartProduction(int productionType, int shopNo)
{
    // A run is finished or cancelled by its caller before the next one starts.
    if (IsRunning())
        return -1;
    m_sSummary.clear();
    const bool reproduce = shopNo > 0;
    int number = shopNo;
    if (!reproduce) {
        number = GetUniqueID(UID_SHOPNO, true);
        if (number <= 0) {
            Ask(1341, 1085, MB_ICONWARNING);
            return -1;
        }
    }

    // The type and the data folder are checked before an old run of the number is touched.
    auto type = std::make_unique<CFertigungsartenSet>(GetCatalog().GetDatabase());
    bool found = false;
    try {
        found = GetCatalog().IsOpen() && type->OpenType(productionType);
    } catch (const CDbException&) {
        found = false;
    }
    if (!found) {
        Ask("Keine Fertigungsart gefunden!", 1085, MB_ICONWARNING);
        return -1;   // a drawn number stays used
    }
    const QString folder = DataFolder();
    const QString partPath = folder + QLatin1Char('/') + QString::number(number) + QStringLiteral(".BRN");
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Ask(FormatStr(1084, partPath), 1085, MB_ICONWARNING);
        if (!reproduce)
            UnGetUniqueID(UID_SHOPNO, number);
        return -1;
    }
    if (reproduce && !Clean(number, true, false))
        return -1;

    m_pType = std::move(type);
    m_nShopNo = number;
    m_bDrewNumber = !reproduce;
    m_sDataFolder = folder;
    AddSummationText(FormatStr(1391, number), false);
    AddSummationText(FormatStr(10453, m_pType->m_Beschr, 1), false);
    g_nDefaultMachineID = int(GetCatalog().GetDefaultID(QStringLiteral("Default_Machine")));

    if (!OpenRun(number, partPath))
        return -1;
    m_nRowNumber = 0;
    m_nSheetRead = 0;
    m_Frames.clear();
    m_Nesting.clear();
    m_Formulas.clear();
    m_bFormulasRead = false;
    m_Kept.Clear();
    m_nWrittenRows = 0;
    m_Checkpoint = MarkRow();
    FireHook(QStringLiteral("OnStartProduction"), number);
    return number;
}

bool CDuctFactory::OpenRun(int shopNo, const QString& partPath)
{
    try {
        m_pDb = std::make_unique<CDbConnection>();
        OpenProdDatabase(*m_pDb);
        // The run only appends: its sets start empty and read nothing back.
        auto openSet = [&](CJobsRecordset& set) {
            set.m_strFilter = QStringLiteral("ShopNo = ?");
            set.m_params = {shopNo};
            set.Open(CDbRecordset::dbOpenDynaset, QString(), CDbRecordset::dbAppendOnly);
        };
        m_pPartsSet = std::make_unique<CProductionSet>(m_pDb.get());
        openSet(*m_pPartsSet);
        m_pFramesSet = std::make_unique<CUsedFramesSet>(m_pDb.get());
        openSet(*m_pFramesSet);
        m_pPlatesSet = std::make_unique<CUsedPlatesSet>(m_pDb.get());
        openSet(*m_pPlatesSet);
        m_pCutoutsSet = std::make_unique<CCutoutsSet>(m_pDb.get());
        openSet(*m_pCutoutsSet);
        m_pAccessorySet = std::make_unique<CAccessoryDataSet>(m_pDb.get());
        openSet(*m_pAccessorySet);
        m_pExtFiles = std::make_unique<CExtFilesSet>(m_pDb.get());
        m_pStock = std::make_unique<CPlatesSet>(m_pDb.get());
        m_pFormulas = std::make_unique<CAccessorySet>(GetCatalog().GetDatabase());
    } catch (const CDbException& e) {
        CancelProduction();
        Ask(e.Text(), 10105, MB_ICONWARNING);
        return false;
    }

    if (!m_PartFile.Open(partPath)) {
        CancelProduction();
        Ask(FormatStr(1084, partPath), 1085, MB_ICONWARNING);
        return false;
    }
    RegisterFile(partPath, FILE_BINARY, false);
    m_Plates.Reset();
    if (!m_Plates.Open(partPath)) {
        CancelProduction();
        Ask(FormatStr(1084, CPlateFile::PlateFileName(partPath)), 1085, MB_ICONWARNING);
        return false;
    }
    RegisterFile(m_Plates.PlateFile().GetFilePath(), FILE_BINARY, false);

    // Rows an earlier run of the number may have left.
    try {
        CDbTransaction trans(*m_pDb);
        for (const char* table : kRunTables)
            m_pDb->Execute(QStringLiteral("DELETE FROM %1 WHERE ShopNo = ?").arg(QLatin1String(table)), {shopNo});
        trans.Commit();
    } catch (const CDbException& e) {
        CancelProduction();
        Ask(e.Text(), 10105, MB_ICONWARNING);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Finish, cancel, clean

bool CDuctFactory::FinishProduction(bool quiet)
{
    if (!IsRunning())
        return false;
    const int shopNo = m_nShopNo;

    const int nested = m_Plates.Nest();
    if (nested == CPlateProduction::NEST_STOPPED) {
        CancelProduction();
        Ask(FormatStr(60122, shopNo), 1085, MB_ICONINFORMATION);
        return false;
    }
    if (nested < 0) {
        CancelProduction();
        return false;
    }
    if (m_nWrittenRows + m_Kept.parts.size() + m_Kept.frames.size() == 0) {
        CancelProduction();
        Ask(1087, 1085, MB_ICONWARNING);
        return false;
    }

    // Everything of the finish is stored together or not at all: the records kept since the
    // last checkpoint, the plates, the parts placed on them and the stock bookings.
    try {
        m_FreeParts.clear();
        m_bFreePartsRead = false;
        CDbTransaction trans(*m_pDb);
        WriteKept();
        m_Plates.WritePlates(*this);
        trans.Commit();
    } catch (const CDbException& e) {
        CancelProduction();
        Ask(e.Text(), 10105, MB_ICONWARNING);
        return false;
    } catch (const CCuttingFileError& e) {
        CancelProduction();
        Ask(e.Text(), 1085, MB_ICONWARNING);
        return false;
    }
    m_nWrittenRows += int(m_Kept.parts.size() + m_Kept.frames.size());
    m_Kept.Clear();
    m_FreeParts.clear();

    const QString steps = m_pType ? m_pType->m_PostProcessor : QString();
    // The caller records the order row first; without one the summary stays the run's own.
    COrderInfo order;
    bool hasOrder = false;
    try {
        int jobId = 0, sheetId = 0;
        hasOrder = order.GetOrderSheet(shopNo, &jobId, &sheetId);
    } catch (const CDbException& e) {
        ReportError(e.Text());
    }
    if (hasOrder)
        order.SetInfo(shopNo, m_sSummary);

    try {
        m_Plates.Close();
        m_PartFile.Close();
    } catch (const CCuttingFileError& e) {
        CancelProduction();
        Ask(e.Text(), 1085, MB_ICONWARNING);
        return false;
    }
    if (!steps.trimmed().isEmpty() && !DoPostProcessing(steps)) {
        CancelProduction();
        return false;
    }
    if (hasOrder) {
        QString info;
        if (order.GetInfo(shopNo, info))
            m_sSummary = info;
    }
    if (g_bShowNestingResult && m_pExtFiles) {
        QString list;
        m_pExtFiles->GetFileList(shopNo, list);
        const QStringList paths = list.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!paths.isEmpty()) {
            AddSummationText(_str(10456), true);
            for (int i = 0; i < paths.size() && i < 4; ++i)
                AddSummationText(paths[i], false);
            if (paths.size() > 4)
                AddSummationText(QStringLiteral("..."), false);
        }
    }
    AddSummationText(_str(10454), true);
    if (!quiet)
        ShowSummationText();
    if (hasOrder)
        order.SetCompleted(shopNo);
    order.Close();
    CloseAll();
    FireHook(QStringLiteral("OnFinishProduction"), shopNo);
    m_nShopNo = -1;
    return true;
}

void CDuctFactory::DropRun()
{
    m_Kept.Clear();
    m_FreeParts.clear();
    m_pRequest = nullptr;
    CloseAll();
}

void CDuctFactory::CancelProduction()
{
    if (!IsRunning())
        return;
    const int shopNo = m_nShopNo;
    // Files are closed before they are deleted: a writer closing later could bring one back.
    DropRun();
    Clean(shopNo, true, m_bDrewNumber);
    FireHook(QStringLiteral("OnCancelProduction"), shopNo);
    m_nShopNo = -1;
}

bool CDuctFactory::CleanProduction(int shopNo, bool full)
{
    return Clean(shopNo, full, full);
}

bool CDuctFactory::Clean(int shopNo, bool full, bool giveBack)
{
    if (shopNo <= 0)
        return true;
    FireHook(QStringLiteral("OnCleanProduction"), shopNo);
    std::unique_ptr<CDbConnection> own;
    CDbConnection* db = m_pDb.get();
    try {
        if (!db) {
            own = std::make_unique<CDbConnection>();
            OpenProdDatabase(*own);
            db = own.get();
        }
        CDbTransaction trans(*db);
        if (full && !g_bInfinitePlates) {
            CPlatesSet stock(db);
            const CDbRows used = db->Select(
                QStringLiteral("SELECT MaterialID, Thickness, Amount, Length, Width FROM Plates_Data WHERE ShopNo = ?"),
                {shopNo});
            for (int i = 0; i < used.Count(); ++i)
                BookStock(stock, used.Value(i, 0).toInt(), used.Value(i, 1).toDouble(), used.Value(i, 2).toInt(),
                          QSize(used.Value(i, 3).toInt(), used.Value(i, 4).toInt()));
        }
        for (const char* table : {"Parts_Data", "Frames_Data", "Plates_Data", "Cutout_Data", "Aux_Data", "Accessory_Data"})
            db->Execute(QStringLiteral("DELETE FROM %1 WHERE ShopNo = ?").arg(QLatin1String(table)), {shopNo});
        if (full) {
            COrderInfo orders;
            if (!orders.DeleteOrder(shopNo, false))
                throw CDbException(0, g_sLastError);
        }
        trans.Commit();
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return false;
    }
    // The files go once their rows are gone; a repeated clean completes a partial one.
    CExtFilesSet(db).DeleteFiles(shopNo);
    QString folder = GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), QString()).trimmed();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        DeleteFiles(folder, QString::number(shopNo) + QStringLiteral(".*"));
    if (full && giveBack)
        UnGetUniqueID(UID_SHOPNO, shopNo);
    return true;
}

void CDuctFactory::CloseAll()
{
    m_pAccessorySet.reset();
    m_pCutoutsSet.reset();
    m_pFramesSet.reset();
    m_pPlatesSet.reset();
    m_pPartsSet.reset();
    m_pExtFiles.reset();
    m_pStock.reset();
    m_pFormulas.reset();
    m_pType.reset();
    m_pDb.reset();
    try {
        m_Plates.Close();
    } catch (const CCuttingFileError&) {
    }
    try {
        m_PartFile.Close();
    } catch (const CCuttingFileError&) {
    }
}

// ---------------------------------------------------------------------------------------
// Checkpoints

CDuctFactory::KRowMark CDuctFactory::MarkRow() const
{
    KRowMark mark;
    mark.frames = m_Kept.frames.size();
    mark.accessories = m_Kept.accessories.size();
    mark.cutouts = m_Kept.cutouts.size();
    mark.parts = m_Kept.parts.size();
    mark.partFile = std::max(0, m_PartFile.GetPartCount());
    mark.plates = m_Plates.Mark();
    return mark;
}

void CDuctFactory::TakeBack(const KRowMark& mark)
{
    m_Kept.frames.resize(std::min(m_Kept.frames.size(), mark.frames));
    m_Kept.accessories.resize(std::min(m_Kept.accessories.size(), mark.accessories));
    m_Kept.cutouts.resize(std::min(m_Kept.cutouts.size(), mark.cutouts));
    m_Kept.parts.resize(std::min(m_Kept.parts.size(), mark.parts));
    try {
        if (m_PartFile.IsOpen())
            m_PartFile.RewindTo(mark.partFile);
    } catch (const CCuttingFileError&) {
        // A part file that cannot be written any more keeps its count; its parts are unused.
    }
    m_Plates.RewindTo(mark.plates);
}

bool CDuctFactory::SetBookmarks()
{
    if (!IsRunning())
        return false;
    try {
        CDbTransaction trans(*m_pDb);
        WriteKept();
        trans.Commit();
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return false;
    }
    m_nWrittenRows += int(m_Kept.parts.size() + m_Kept.frames.size());
    m_Kept.Clear();
    m_Checkpoint = MarkRow();
    return true;
}

bool CDuctFactory::RewindRecords()
{
    if (!IsRunning())
        return true;
    // Everything kept is younger than the checkpoint; the checkpoint itself stays.
    m_Kept.Clear();
    TakeBack(m_Checkpoint);
    return true;
}

void CDuctFactory::WriteKept()
{
    const int shopNo = m_nShopNo;
    for (const KFrameRecord& f : m_Kept.frames) {
        CUsedFramesSet& s = *m_pFramesSet;
        s.AddNew();
        s.SetFieldValue(QStringLiteral("Amount"), f.amount);
        s.SetFieldValue(QStringLiteral("Length"), f.length);
        s.SetFieldValue(QStringLiteral("CutLength"), f.cutLength);
        s.SetFieldValue(QStringLiteral("Width"), f.width);
        s.SetFieldValue(QStringLiteral("CutWidth"), f.cutWidth);
        s.SetFieldValue(QStringLiteral("FrameID"), f.frameId);
        s.SetFieldValue(QStringLiteral("PartType"), f.partType);
        s.SetFieldValue(QStringLiteral("Special"), f.special ? 1 : 0);
        if (f.hasCorners)
            s.SetFieldValue(QStringLiteral("Corners"), f.corners ? 1 : 0);
        s.SetFieldValue(QStringLiteral("ShopNo"), shopNo);
        s.SetFieldValue(QStringLiteral("RowID"), f.rowId);
        s.SetFieldValue(QStringLiteral("ConnectionNo"), f.connectionNo);
        s.Update();
    }
    for (const KAccessoryRecord& a : m_Kept.accessories) {
        CAccessoryDataSet& s = *m_pAccessorySet;
        s.AddNew();
        s.SetFieldValue(QStringLiteral("ShopNo"), shopNo);
        s.SetFieldValue(QStringLiteral("RowID"), a.rowId);
        s.SetFieldValue(QStringLiteral("AccessID"), a.accessId);
        s.SetFieldValue(QStringLiteral("Quantity"), a.quantity);
        s.Update();
    }
    for (const KCutoutRecord& c : m_Kept.cutouts) {
        CCutoutsSet& s = *m_pCutoutsSet;
        s.AddNew();
        s.SetFieldValue(QStringLiteral("RowID"), c.rowId);
        s.SetFieldValue(QStringLiteral("CutoutType"), c.type);
        s.SetFieldValue(QStringLiteral("Size1"), c.size1);
        s.SetFieldValue(QStringLiteral("Size2"), c.size2);
        s.SetFieldValue(QStringLiteral("MaterialID"), c.material);
        s.SetFieldValue(QStringLiteral("ShopNo"), shopNo);
        s.SetFieldValue(QStringLiteral("ShapeName"), c.shapeName);
        s.Update();
    }
    static const QString tagColumns[12] = {
        QStringLiteral("Tag1"), QStringLiteral("Tag2"), QStringLiteral("Tag3"), QStringLiteral("Tag4"),
        QStringLiteral("Tag5"), QStringLiteral("Tag6"), QStringLiteral("Tag7"), QStringLiteral("Tag8"),
        QStringLiteral("Tag9"), QStringLiteral("Tag10"), QStringLiteral("Tag11"), QStringLiteral("Tag12")};
    for (const KPartRecord& p : m_Kept.parts) {
        // PlateID, NestSeq and Flipped stay NULL until a plate takes the piece.
        CProductionSet& s = *m_pPartsSet;
        s.AddNew();
        s.SetFieldValue(QStringLiteral("LfdNr"), p.lfdNr);
        s.SetFieldValue(QStringLiteral("ShopNo"), shopNo);
        s.SetFieldValue(QStringLiteral("RowID"), p.rowId);
        s.SetFieldValue(QStringLiteral("Pieces"), p.pieces);
        s.SetFieldValue(QStringLiteral("PartType"), p.partType);
        s.SetFieldValue(QStringLiteral("MachineID"), p.machine);
        if (p.produced) {
            s.SetFieldValue(QStringLiteral("IdxBRN"), p.idxBrn);
            s.SetFieldValue(QStringLiteral("Length"), p.length);
            s.SetFieldValue(QStringLiteral("Width"), p.width);
            s.SetFieldValue(QStringLiteral("MaterialID"), p.material);
            s.SetFieldValue(QStringLiteral("Orientation"), p.orientation);
            s.SetFieldValue(QStringLiteral("NestParam"), p.nestParam);
            for (int t = 0; t < 12; ++t)
                s.SetFieldValue(tagColumns[t], p.tags[t]);
            s.SetFieldValue(QStringLiteral("Assembly"), p.assembly);
            s.SetFieldValue(QStringLiteral("Assembly2"), p.assembly2);
            if (!p.barcode.isEmpty())
                s.SetFieldValue(QStringLiteral("Barcode"), p.barcode);
        }
        s.Update();
    }
}

// ---------------------------------------------------------------------------------------
// Files, plates, stock, summary

void CDuctFactory::RegisterFile(const QString& path, FILE_TYPE type, bool remove)
{
    if (!IsRunning() || !m_pExtFiles)
        return;
    QString p = path;
    p.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    if (remove)
        m_pExtFiles->RemoveFile(m_nShopNo, p);
    else
        m_pExtFiles->AddFile(m_nShopNo, p, int(type));
}

void CDuctFactory::SavePlate(CPlateNfo& plate, int plateNo, int& nestSeq)
{
    if (!IsRunning() || !m_pPlatesSet)
        return;
    CUsedPlatesSet& s = *m_pPlatesSet;
    s.AddNew();
    s.SetFieldValue(QStringLiteral("MaterialID"), plate.m_nMaterial);
    s.SetFieldValue(QStringLiteral("Thickness"), float(plate.m_dThickness));
    s.SetFieldValue(QStringLiteral("Length"), plate.m_nLength);
    s.SetFieldValue(QStringLiteral("CutLength"), plate.m_nUsedLength);
    s.SetFieldValue(QStringLiteral("Width"), plate.m_nWidth);
    s.SetFieldValue(QStringLiteral("CutWidth"), plate.m_nUsedWidth);
    s.SetFieldValue(QStringLiteral("Amount"), 1);
    s.SetFieldValue(QStringLiteral("NumNested"), int(plate.m_Placements.size()));
    s.SetFieldValue(QStringLiteral("ShopNo"), m_nShopNo);
    s.SetFieldValue(QStringLiteral("PlateNo"), plateNo);
    s.SetFieldValue(QStringLiteral("Utilization"), plate.m_fUtilization);
    s.Update();
    const qint64 plateId = s.GetLastModifiedBookmark();
    UpdatePlateStock(plate.m_nMaterial, plate.m_dThickness, -1, QSize(plate.m_nLength, plate.m_nWidth));

    // The run's pieces without a plate yet, by part number, in the order they were written.
    // (Parts_Data has a column RowID, which hides SQLite's rowid: its own key is _rowid_.)
    if (!m_bFreePartsRead) {
        const CDbRows rows = m_pDb->Select(
            QStringLiteral("SELECT _rowid_, IdxBRN FROM Parts_Data WHERE ShopNo = ? AND PlateID IS NULL ORDER BY _rowid_"),
            {m_nShopNo});
        m_FreeParts.assign(size_t(CPartFile::MaxParts) + 1, {});
        for (int i = 0; i < rows.Count(); ++i) {
            const int idx = rows.Value(i, 1).toInt();
            if (idx >= 0 && idx <= CPartFile::MaxParts)
                m_FreeParts[size_t(idx)].push_back(rows.Value(i, 0).toLongLong());
        }
        for (auto& list : m_FreeParts)
            std::reverse(list.begin(), list.end());   // taken from the back
        m_bFreePartsRead = true;
    }
    for (const PLACEMENT& p : plate.m_Placements) {
        if (p.nPart < 0 || p.nPart > CPartFile::MaxParts || m_FreeParts[size_t(p.nPart)].empty())
            continue;
        const qint64 row = m_FreeParts[size_t(p.nPart)].back();
        m_FreeParts[size_t(p.nPart)].pop_back();
        m_pDb->Execute(QStringLiteral("UPDATE Parts_Data SET PlateID = ?, NestSeq = ?, Flipped = ? WHERE _rowid_ = ?"),
                       {plateId, nestSeq++, p.bRotated ? 1 : 0, row});
    }
}

void CDuctFactory::UpdatePlateStock(int materialId, double thickness, int delta, const QSize& size)
{
    if (g_bInfinitePlates)
        return;
    if (m_pStock) {
        BookStock(*m_pStock, materialId, thickness, delta, size);
    } else {
        CPlatesSet stock;
        BookStock(stock, materialId, thickness, delta, size);
    }
}

void CDuctFactory::AddSummationText(const QString& text, bool newParagraph)
{
    if (newParagraph) {
        if (m_sSummary.isEmpty())
            m_sSummary = QStringLiteral("\n\n");
        while (!m_sSummary.endsWith(QLatin1String("\n\n")))
            m_sSummary += QLatin1Char('\n');
    }
    m_sSummary += text;
    if (!m_sSummary.endsWith(QLatin1Char('\n')))
        m_sSummary += QLatin1Char('\n');
}

void CDuctFactory::ShowSummationText()
{
    if (!m_sSummary.isEmpty())
        Ask(m_sSummary, 10117, MB_ICONINFORMATION);
}

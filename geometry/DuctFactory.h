// The production run: the rows of one or more sheets become cutting data under one shop number.
// A run is started for a production type of the catalogue, generates its rows one by one, and is
// finished (nesting, plate file, post-processing steps, summary) or cancelled (everything it made
// is removed). There is one run object for the program, GetFactory().
//
// Writes and transactions (docs/production.md): GenerateShapes writes nothing to the databases;
// it computes a row's records and keeps them in the run. They are written in one transaction by
// a checkpoint (SetBookmarks) and by the finish; RewindRecords and CancelProduction drop them. No
// transaction is open while control is outside the run: questions, hooks, the shape generator,
// progress and stop queries, post-processing steps and the return to the caller.
//
// Calling order: StartProduction; GenerateShapes for every row (the caller counts the rows that
// gave false); the caller records the run's order row, then FinishProduction when no row failed,
// else CancelProduction; a FinishProduction that returns false has cancelled the run already.
// Batch production calls SetBookmarks after every sheet whose rows all succeeded and
// RewindRecords after a sheet with a failed row.
#pragma once
#include "geometry/CuttingFiles.h"
#include "geometry/PlateProduction.h"
#include <QHash>
#include <QSize>
#include <QVector>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CAccessoryDataSet;
class CAccessorySet;
class CDbLockWaitFull;
class CCutoutsSet;
class CDbConnection;
class CExtFilesSet;
class CFertigungsartenSet;
class CPlatesSet;
class CProductionSet;
class CShape;
class CShapeList;
class CUsedFramesSet;
class CUsedPlatesSet;

// The kind of a registered file (ExtFiles.FileType); the system registers every file with 0.
enum FILE_TYPE : int { FILE_BINARY = 0, FILE_TEXT = 1 };

// Records a run's order inside the transaction that stores the run; false after ReportError.
using COrderRecorder = std::function<bool()>;

class CDuctFactory {
public:
    CDuctFactory();
    virtual ~CDuctFactory();
    CDuctFactory(const CDuctFactory&) = delete;
    CDuctFactory& operator=(const CDuctFactory&) = delete;

    // The run's shop number, -1 when no run is open.
    int GetShopNo() const { return m_nShopNo; }
    bool IsRunning() const { return m_nShopNo > 0; }

    // Opens a run for the production type (a FertigungsID). shopNo <= 0 draws a new shop number;
    // a positive one re-produces under that number (its old rows, files, order rows and plate
    // bookings are removed first). Returns the shop number, -1 when the run could not be opened
    // (the reason was shown; no run is left open).
    int StartProduction(int productionType, int shopNo);
    // One sheet row. False when it failed, with the reason in g_sLastError; the row then leaves
    // nothing in the run. A stop by the user (CUserAbort) passes through to the caller, and so
    // does a database that cannot be reached (CDbException ConnectionLost), which is no fault
    // of the row. position is the row's place in its sheet (from 1), which a message names for
    // a row without a label.
    bool GenerateShapes(int rowId, int position = 0);
    // Nests, writes the plates and the records, runs the post-processing steps and completes the
    // run; the summary is shown unless quiet. False when no run was open or the run had to be
    // cancelled (it is then cancelled already). When another workstation took plates the nesting
    // counted on, nothing of that nesting is stored and the run nests again on the stock as it is
    // then, up to kStockNestings times in all.
    //
    // recordOrder, when given, records the run's order (its sheets' status bits and reference
    // and the Orders rows) inside the transaction that stores the run, so that a run is stored
    // with its order or not at all; false (with the reason in g_sLastError) cancels the run, and
    // OrderRefused() then says so (the caller shows its own message).
    bool FinishProduction(bool quiet, const COrderRecorder& recordOrder = {});
    bool OrderRefused() const { return m_bOrderRefused; }
    // Removes everything the open run made and closes it; nothing without a run.
    void CancelProduction();
    // Removes the rows and files of a shop number (also of a finished run); full also gives the
    // plate stock and the shop number back and deletes the order rows. False, with nothing
    // removed, when the database refused.
    bool CleanProduction(int shopNo, bool full);

    // Batch production: a checkpoint writes the records kept since the last one, and with
    // recordOrder the order of the sheet that gave them, in one transaction (false with the
    // engine's text in g_sLastError when that failed; the checkpoint then stays where it was); a
    // rewind drops what was made since the checkpoint and takes the part file and the nesting
    // groups back to it.
    bool SetBookmarks(const COrderRecorder& recordOrder = {});
    bool RewindRecords();

    // Adds (or with remove deletes) an ExtFiles row of the open run; nothing without a run.
    void RegisterFile(const QString& path, FILE_TYPE type, bool remove);
    void RegisterFile(const QString& path, int type, bool remove) { RegisterFile(path, FILE_TYPE(type), remove); }
    // Records one nested plate: its Plates_Data row, the stock booking and the parts placed on
    // it. Called by the plate production inside the finish's transaction; throws CDbException,
    // CStockShort when the stock no longer holds the plate.
    void SavePlate(CPlateNfo& plate, int plateNo, int& nestSeq);
    // Books plates of that size in (delta > 0) or out of the stock; nothing with unlimited
    // stock. Plates are taken out only while the stock holds them (CPlatesSet::AddToStock;
    // CStockShort otherwise). Database errors reach the caller.
    void UpdatePlateStock(int materialId, double thickness, int delta, const QSize& size);

    void AddSummationText(const QString& text, bool newParagraph);
    // The messages the summary is worded from, as the order's Info keeps it: a reader worded in
    // another language rewords them (StoredTextInLanguage).
    static QVector<UINT> SummationTexts() { return {1391, 10453, 10124, 10452, 10456, 10454}; }
    void ShowSummationText();
    QString GetSummationText() const { return m_sSummary; }

    // A run this workstation started is marked unfinished (section "Unfinished Runs" of the
    // user's settings, which stay writable where machine settings are not; entries that earlier
    // versions kept in the machine settings are taken over) until it is finished or cancelled. A
    // run whose program was killed stays marked; this cleans every such run (unless its order was completed: then it is whole):
    // its rows, files and order rows go, its sheets lose their order bits and a drawn number is
    // given back while it is still the last. Each record is judged before anything is removed:
    // only one of the exact form MarkUnfinished writes, of this host, whose program no longer
    // runs, counts; every other entry and file stays as it is. The start-up and every
    // StartProduction call it. Returns the number of runs cleaned.
    int CleanUnfinishedRuns();

    // Closes files, record sets and the database; nothing is removed.
    void CloseAll();
    // The production type's post-processing steps; false after the first failed step.
    bool DoPostProcessing(const QString& steps);

    // Steps of GenerateShapes on the row being generated; they throw CScriptError for
    // evaluation and accessory errors.
    bool GenerateFrames(int rowId);
    bool CalcAccessories(int rowId);
    bool AddAccessories(int rowId, CShape* shape);
    bool SaveCutoutInfo(int rowId);

    // The run's files and connection (for modules and tests).
    CPartFile& PartFile() { return m_PartFile; }
    CPlateProduction& Plates() { return m_Plates; }
    CDbConnection* GetDatabase() const { return m_pDb.get(); }
    // Records computed and not yet written.
    int KeptRecordCount() const;

private:
    struct KFrameRecord {
        int rowId = 0, amount = 0, length = 0, cutLength = 0, width = 0, cutWidth = 0, frameId = 0, partType = 0,
            connectionNo = 0;
        bool special = false, corners = false, hasCorners = false;
    };
    struct KAccessoryRecord {
        int rowId = 0, accessId = 0;
        double quantity = 0;
    };
    struct KCutoutRecord {
        int rowId = 0, type = 0, size1 = 0, size2 = 0, material = 0;
        QString shapeName;
    };
    struct KPartRecord {
        int lfdNr = 0, idxBrn = 0, rowId = 0, length = 0, width = 0, pieces = 0, material = 0, machine = -1,
            partType = 0;
        bool produced = false;   // a cut piece; else the one row of a part that is not produced
        float orientation = 0;
        QString nestParam, assembly, assembly2, barcode;
        QString tags[12];
    };
    struct KRecords {
        std::vector<KFrameRecord> frames;
        std::vector<KAccessoryRecord> accessories;
        std::vector<KCutoutRecord> cutouts;
        std::vector<KPartRecord> parts;
        void Clear() { *this = KRecords(); }
    };
    // The sizes of the kept lists, the part file and the nesting groups at one moment.
    struct KRowMark {
        size_t frames = 0, accessories = 0, cutouts = 0, parts = 0;
        int partFile = 0;
        CPlateProduction::KMark plates;
    };
    struct KPartInfo {
        int teileId = 0;
        int type = 0;
        bool production = false;
        QString letters, expressions, shapes;
        QString name;   // the part's short name, for messages
    };

    bool GenerateRow(int rowId, int position);
    // rowName: the row's label, or its place in the sheet when it has none.
    bool ProduceShapes(int rowId, int amount, const QString& rowName, const KPartInfo& part);
    KRowMark MarkRow() const;
    void TakeBack(const KRowMark& mark);
    // Writes the kept records through the run's record sets (inside the caller's transaction).
    void WriteKept();
    // The clean of a shop number; giveBack returns the number to the counter.
    bool Clean(int shopNo, bool full, bool giveBack);
    bool OpenRun(int shopNo, const QString& partPath);
    // False when the run could record itself nowhere.
    bool MarkUnfinished(int shopNo, bool drewNumber);
    void ClearUnfinished(int shopNo);
    void DropRun();
    int FireHook(const QString& event, int shopNo);

    int m_nShopNo = -1;
    bool m_bDrewNumber = false;      // the run drew its number (and gives it back on cancel)
    bool m_bOrderRefused = false;    // the last finish failed because its order was refused
    QString m_sPartPath, m_sPlatePath;   // the run's cutting files, registered by the finish
    int m_nRowNumber = 0;
    QString m_sSummary;
    CPlateProduction m_Plates;
    CPartFile m_PartFile;
    CShapeList* m_pRequest = nullptr;  // the request of the row being generated
    std::unique_ptr<CFertigungsartenSet> m_pType;
    std::unique_ptr<CDbConnection> m_pDb;
    // While the run is open its writes (and the sheet's) wait their full time for other
    // programs' locks, even after a wait of the program ran out: a busy folder slows a run.
    std::unique_ptr<CDbLockWaitFull> m_pRunWait;
    std::unique_ptr<CProductionSet> m_pPartsSet;
    std::unique_ptr<CUsedFramesSet> m_pFramesSet;
    std::unique_ptr<CUsedPlatesSet> m_pPlatesSet;
    std::unique_ptr<CCutoutsSet> m_pCutoutsSet;
    std::unique_ptr<CAccessoryDataSet> m_pAccessorySet;
    std::unique_ptr<CExtFilesSet> m_pExtFiles;
    std::unique_ptr<CAccessorySet> m_pFormulas;
    std::unique_ptr<CPlatesSet> m_pStock;
    KRecords m_Kept;
    int m_nWrittenRows = 0;          // Parts_Data and Frames_Data rows written by checkpoints
    KRowMark m_Checkpoint;
    KPartInfo m_Part;                // the part of the row being generated
    // Read once per run (or per sheet): the classes of the sheet last read, the catalogue's
    // frames and machines, and where each part's accessory formulas stand in their set.
    struct KFrameInfo {
        bool made = false, special = false, corners = false;
        int addA = 0, addB = 0;
    };
    int m_nSheetRead = 0;
    qint64 m_SheetClasses[4] = {0, 0, 0, 0};
    QHash<int, KFrameInfo> m_Frames;
    QHash<int, int> m_Nesting;       // machine id -> 1 nests, 0 does not, -1 unknown
    QHash<int, QVector<qint64>> m_Formulas;
    bool m_bFormulasRead = false;
    // Free Parts_Data rows (PlateID NULL) by IdxBRN while the plates are written.
    std::vector<std::vector<qint64>> m_FreeParts;
    bool m_bFreePartsRead = false;
};

// The program's one production run.
CDuctFactory* GetFactory();

// The message of a failure that cancels a run: the reason, that the run was cancelled and
// nothing of it stored, and what the user can do about it when there is something.
QString RunCancelledText(const QString& reason, const QString& remedy = QString());

// Fires the run's events "OnStartProduction", "OnFinishProduction", "OnCancelProduction" and
// "OnCleanProduction" (default: CallHook); tests watch it.
std::function<int(const QString&, intptr_t, void*)>& FactoryHookFn();

// What the run needs of the rest of the program: the catalogue's plate stock (the stock of the
// production database) and the program's one CJobServices object (catalogue look-ups and the
// run's clean-up for the jobs record sets). The main calls it at start-up; tests and benchmarks
// in their fixture.
void InstallProductionServices();

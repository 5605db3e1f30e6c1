// The production database's record sets: what a production run produces for a shop number
// (parts, frames, used plates, accessories, cutouts, created files) and the plate stock.
// Built without a database, a set opens the production database (GetProdDatabaseName), with
// the jobs file attached beside it.
#pragma once
#include "jobs/JobsDatabase.h"

// Parts_Data: one row per produced part. The members are declared in the order the modules
// know; the columns are bound in the table's order.
class CProductionSet : public CProdRecordset {
public:
    qint32 m_Length = 0;
    qint32 m_Width = 0;
    qint32 m_ShopNo = 0;
    qint32 m_RowID = 0;
    qint32 m_LfdNr = 0;
    qint32 m_IdxBRN = 0;
    qint32 m_PlateID = 0;
    qint32 m_NestSeq = 0;
    float m_Orientation = 0;
    bool m_Flipped = false;
    qint16 m_PartType = 0;
    qint16 m_Pieces = 0;
    QString m_Tag1;
    QString m_Tag2;
    QString m_Tag3;
    QString m_Tag4;
    QString m_Tag5;
    QString m_Tag6;
    QString m_Tag7;
    QString m_Tag8;
    QString m_Tag9;
    QString m_Tag10;
    QString m_Tag11;
    QString m_Tag12;
    QString m_Assembly;
    QString m_Assembly2;
    QString m_Barcode;
    qint16 m_MachineID = 0;
    qint16 m_MaterialID = 0;
    QString m_NestParam;

    explicit CProductionSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Parts_Data"); }
    void Update() { CDbRecordset::Update(); }
};

// Frames_Data: frames produced for a row's connections.
class CUsedFramesSet : public CProdRecordset {
public:
    qint16 m_Amount = 0;
    qint16 m_Length = 0;
    qint16 m_CutLength = 0;
    qint16 m_Width = 0;
    qint16 m_CutWidth = 0;
    qint16 m_FrameID = 0;
    qint16 m_PartType = 0;
    bool m_Special = false;
    bool m_Corners = false;
    qint32 m_ShopNo = 0;
    qint32 m_RowID = 0;
    qint16 m_ConnectionNo = 0;

    explicit CUsedFramesSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Frames_Data"); }
};

// Plates_Data: plates a run used. PlateID is given by the database.
class CUsedPlatesSet : public CProdRecordset {
public:
    qint32 m_MaterialID = 0;
    float m_Thickness = 0;
    qint32 m_Length = 0;
    qint32 m_CutLength = 0;
    qint32 m_Width = 0;
    qint32 m_CutWidth = 0;
    qint16 m_Amount = 0;
    qint16 m_NumNested = 0;
    qint32 m_ShopNo = 0;
    qint32 m_PlateNo = 0;
    qint32 m_PlateID = 0;
    float m_Utilization = 0;

    explicit CUsedPlatesSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Plates_Data"); }
};

// A booking that would take more plates of a size than the stock holds (another workstation
// took them since the run read the stock): nothing is taken. Its text is message 61103, another
// workstation took plates of that material and thickness; as a database error it rolls back the
// transaction it was thrown in. The run then nests again on the stock as it is now, up to
// kStockNestings times in all, before it gives up.
class CStockShort : public CDbException {
public:
    CStockShort(int materialId, double thickness);
    int Material() const { return m_nMaterial; }
    double Thickness() const { return m_dThickness; }
    // Why a run gave up after it was nested `nestings` times (61101).
    QString GivenUpText(int nestings) const;
    // What the user can do: message 61102, produce again once the other runs are done.
    static QString Remedy();

private:
    int m_nMaterial;
    double m_dThickness;
};

// How often a run nests on the stock as it stands before it gives up to other workstations that
// keep taking the plates it was nested on.
constexpr int kStockNestings = 5;

// Plates: the plate stock.
class CPlatesSet : public CProdRecordset {
public:
    qint16 m_MaterialID = 0;
    float m_Thickness = 0;
    qint16 m_Length = 0;
    qint16 m_Width = 0;
    qint16 m_Amount = 0;

    explicit CPlatesSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Plates"); }

    // The plates of a material, within 0.05 of the thickness (rounded to 0.01) when it is above
    // 0; only those in stock unless g_bInfinitePlates or all. Thinnest first, then largest.
    void SelectPlates(int materialId, double thickness, bool all);
    // Adds delta to the stock of the selected plate of that size (either way round); nothing
    // with g_bInfinitePlates, or for a delta above 0 when none matches. A delta below 0 takes
    // the plates in one change that lowers the amount only while it is enough: when no selected
    // plate of the size holds them any more, nothing is taken and CStockShort is thrown. Database
    // errors reach the caller.
    void AddToStock(int length, int width, int delta);

private:
    int m_nSelectedMaterial = 0;       // of the last SelectPlates, for CStockShort
    double m_dSelectedThickness = 0;
};

// Accessory_Data: catalogue accessories of a run's rows.
class CAccessoryDataSet : public CProdRecordset {
public:
    qint32 m_ShopNo = 0;
    qint32 m_RowID = 0;
    qint32 m_AccessID = 0;
    double m_Quantity = 0;

    explicit CAccessoryDataSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Accessory_Data"); }

    // Adds a row when the catalogue knows the accessory; false otherwise or on a database error.
    bool AddAccessory(int shopNo, int rowId, int accessId, double quantity);
};

// Cutout_Data: cutouts of a run's rows.
class CCutoutsSet : public CProdRecordset {
public:
    qint32 m_RowID = 0;
    qint16 m_CutoutType = 0;
    qint32 m_Size1 = 0;
    qint32 m_Size2 = 0;
    qint16 m_MaterialID = 0;
    qint32 m_ShopNo = 0;
    QString m_ShapeName;

    explicit CCutoutsSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Cutout_Data"); }
};

// ExtFiles: the files a run created. FileID is given by the database.
class CExtFilesSet : public CProdRecordset {
public:
    qint32 m_ShopNo = 0;
    QString m_FilePath;
    qint32 m_FileType = 0;
    qint32 m_FileID = 0;

    explicit CExtFilesSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("ExtFiles"); }

    // Registers a file; errors are reported, not raised.
    void AddFile(int shopNo, const QString& path, int fileType);
    // Removes the first row naming exactly that path; the file stays.
    void RemoveFile(int shopNo, const QString& path);
    // Removes the shop number's rows and deletes their files, but only files that lie inside
    // machine setting Config "Data Path", where runs put them; other files are kept.
    void DeleteFiles(int shopNo);
    // Appends each path of the shop number and a line feed; closes the set.
    void GetFileList(int shopNo, QString& text);
};

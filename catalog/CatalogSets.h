// The record sets of the catalogue tables. Each binds its columns by name; language columns are
// named from g_sCatalogLang when the set is constructed. A set constructed without a database
// opens its default file (GetDefaultDBName) as a handle of its own in the thread's session.
// Sets default to snapshots: the rows are read at Open and Requery, no statement stays open.
#pragma once
#include "platform/db/DbRecordset.h"
#include <QString>
#include <memory>

// Holds the connection a set opens for itself; a base ahead of CDbRecordset so that the
// connection exists before the record set is constructed on it.
class CCatalogSetConn {
protected:
    std::unique_ptr<CDbConnection> m_ownDb;
};

// Whether a catalogue column is read as a 16-bit number by one of the sets below (a value outside
// -32768..32767 there cannot be held): the table editor refuses such a value before it is stored.
bool IsCatalogShortColumn(const QString& table, const QString& column);

class CCatalogSet : protected CCatalogSetConn, public CDbRecordset {
public:
    explicit CCatalogSet(CDbConnection* db);
    ~CCatalogSet() override;

    // The file opened when the set was constructed without a database: the open catalogue.
    virtual QString GetDefaultDBName() const;
    // The sort order put in place at every Open when none is set.
    virtual QString GetDefaultSort() const { return QString(); }

    // Opens (default: snapshot) and checks that stored values fit the 16-bit bindings: a value that
    // does not is named in the error pane (table, row, column) once, and the set opens all the
    // same, so that the catalogue can be opened and the value mended in the table editor.
    void Open(int type = dbOpenSnapshot, const QString& source = QString(), int options = 0);
    void Requery();

    CDbConnection* Database() const { return GetDatabase(); }

protected:
    // The 16-bit bound columns of a table (IsCatalogShortColumn's): a stored value outside
    // -32768..32767 is reported at Open.
    void AddShortChecks(const QString& table);

private:
    void CheckShorts();
    QStringList m_shortChecks;   // "table\ncolumn"
};

class CAccessorySet : public CCatalogSet {
public:
    explicit CAccessorySet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override;
    qint32 m_TeileID = 0, m_AccessID = 0;
    QString m_Kurz, m_Beschr, m_Einheit, m_Condition, m_Amount_Formula;
};

class CAufmassSet : public CCatalogSet {
public:
    explicit CAufmassSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Aufmass"); }
    QString GetDefaultSort() const override { return QStringLiteral("AufmassID"); }
    qint32 m_AufmassID = 0;
    QString m_Makro, m_Gruppen, m_Beschr, m_Bedingung;
    qint16 m_Typ = 0;
    bool m_Stueckpreise = false;
    QString m_PrintDLL;
};

class CChecksSet : public CCatalogSet {
public:
    explicit CChecksSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Tests"); }
    QString m_Field, m_Expression, m_Message;
    qint32 m_TeileID = 0;
    QString m_Default;
};

class CDruckSet : public CCatalogSet {
public:
    explicit CDruckSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Druckstufen"); }
    qint32 m_DruckstufeID = 0;
    QString m_Norm;
    qint16 m_MaterialID = 0;
};

class CFalzeSet : public CCatalogSet {
public:
    explicit CFalzeSet(CDbConnection* db = nullptr);
    QString GetDefaultDBName() const override;
    QString GetDefaultSQL() const override { return QStringLiteral("Falze"); }
    // No caller here: the catalogue reads a thickness's seam joined to Blechdicken; kept for
    // modules through the host interface.
    bool FindSeam(int falzID);
    qint16 m_Bord = 0, m_Falz = 0;
    qint32 m_FalzID = 0;
    QString m_Bez;
    qint32 m_Ausklinkung_Bord = 0, m_Ausklinkung_Falz = 0;
    qint16 m_Was_Ausklinken = 0;
    bool m_xDicke = false;
};

class CFertigungsartenSet : public CCatalogSet {
public:
    explicit CFertigungsartenSet(CDbConnection* db = nullptr);
    QString GetDefaultDBName() const override;
    QString GetDefaultSQL() const override { return QStringLiteral("Fertigungsarten"); }
    QString GetDefaultSort() const override { return QStringLiteral("FertigungsID"); }
    bool OpenType(int fertigungsID);
    qint32 m_FertigungsID = 0;
    QString m_Macro, m_Beschr, m_PostProcessor, m_ScriptVars;
};

class CFiltersSet : public CCatalogSet {
public:
    explicit CFiltersSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Filters"); }
    bool OpenFilter(int filterID);
    qint32 m_FilterID = 0;
    QString m_Filter;
    bool m_ImportFilter = false;
    QString m_DLL;
};

class CFramesSet : public CCatalogSet {
public:
    explicit CFramesSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override;
    bool FindFrame(int verbindID);
    QString m_Descr, m_Bez, m_Kurz, m_Letter;
    qint32 m_FrameTypeID = 0;
    qint16 m_VerbindID = 0, m_MinGeradeLaenge = 0, m_AbzugVonLaenge = 0, m_RahmenZugabeA = 0,
           m_RahmenZugabeB = 0, m_Ausklinkung_Bord = 0, m_Ausklinkung_Falz = 0;
    bool m_Gefertigt = false, m_Sonder = false, m_Ecken = false;
};

class CImportFieldsSet : public CCatalogSet {
public:
    explicit CImportFieldsSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("ImportFields"); }
    QString GetDefaultSort() const override { return QStringLiteral("FilterID, \"Key\""); }
    qint32 m_FilterID = 0;
    QString m_Key, m_InternalField, m_Assignment;
};

class CIsolierSet : public CCatalogSet {
public:
    explicit CIsolierSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("IsolierArten"); }
    bool FindInsulation(int isolierID);
    qint32 m_IsolierID = 0;
    QString m_Bez;
    qint16 m_Dicke = 0;
    QString m_Kurz;
    double m_UnitPrice = 0;
};

class CLinkedPartsSet : public CCatalogSet {
public:
    explicit CLinkedPartsSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override;
    qint32 m_TeileID = 0, m_VerbindID = 0;
};

class CMachinesSet : public CCatalogSet {
public:
    explicit CMachinesSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Machines"); }
    QString GetDefaultSort() const override { return QStringLiteral("MachineID"); }
    bool FindMachine(int machineID);
    qint32 m_MachineID = 0;
    QString m_Name;
    qint32 m_Length = 0, m_Width = 0, m_LeftMargin = 0, m_BottomMargin = 0;
    QString m_Path;
    bool m_Nesting = false;
};

class CMaterialSet : public CCatalogSet {
public:
    explicit CMaterialSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Material"); }
    qint32 m_MaterialID = 0;
    QString m_Mat;
    double m_Weight = 0;
};

// Every part with the columns of its class.
class CPartInfo : public CCatalogSet {
public:
    explicit CPartInfo(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override;
    bool FindPart(long teileID);
    bool FindAliasID(const QString& text);

    qint16 m_Type = 0;
    bool m_CalcSurface = false, m_Production = false;
    QString m_Descr;
    qint32 m_FieldsID = 0, m_ClassID = 0, m_CalcGauge = 0;
    QString m_Kurz;
    qint32 m_TeileID = 0;
    QString m_Bez, m_Category, m_Verbindungen, m_Anschluesse, m_Felder, m_Defaults, m_Drawing2D,
        m_Drawing3D, m_Shapes, m_Formulas, m_Prices, m_AliasID;
    bool m_IstDIN = false;
    QString m_VersionInfo, m_Remarks;
};

class CPrintJobsSet : public CCatalogSet {
public:
    explicit CPrintJobsSet(CDbConnection* db = nullptr);
    QString GetDefaultDBName() const override;
    QString GetDefaultSQL() const override { return QStringLiteral("PrintJobs"); }
    QString m_Name, m_Parameters, m_Descr;
    qint16 m_Type = 0, m_Copies = 0, m_Order = 0;
};

class CReportsSet : public CCatalogSet {
public:
    explicit CReportsSet(CDbConnection* db = nullptr);
    QString GetDefaultDBName() const override;
    QString GetDefaultSQL() const override { return QStringLiteral("Reports"); }
    QString m_ReportName, m_Comments;
    qint16 m_ReportID = 0;
    bool m_Label = false;
};

class CRulesSet : public CCatalogSet {
public:
    explicit CRulesSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Regeln"); }
    QString GetDefaultSort() const override { return QStringLiteral("BisLaenge"); }
    qint32 m_DruckstufeID = 0;
    qint16 m_BisLaenge = 0;
    float m_Dicke = 0;
    qint32 m_VerbindID = 0;
};

// The 'Global Script Variable' constants, or the rows of a caller's fixed query.
class CSymbolSet : public CCatalogSet {
public:
    explicit CSymbolSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override;
    QString m_Konstante, m_Wert;
};

class CTeileFelder : public CCatalogSet {
public:
    explicit CTeileFelder(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("TeileFelder"); }
    QString GetDefaultSort() const override { return QStringLiteral("Position, FieldsID"); }
    qint16 m_Position = 0;
    QString m_FieldName, m_Descr, m_Units;
    qint32 m_FieldsID = 0;
    QString m_FieldAlias;
};

class CTeileSet : public CCatalogSet {
public:
    explicit CTeileSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override { return QStringLiteral("Teile"); }
    QString GetDefaultSort() const override { return QStringLiteral("AliasID"); }
    // Deletes the current part with its Tests and Accessories_Formulas rows, all or nothing.
    void Delete();

    QString m_Kurz;
    qint32 m_TeileID = 0, m_FrameLinkID = 0;
    QString m_Bez, m_Category, m_Verbindungen, m_Anschluesse, m_Felder, m_Defaults, m_Drawing2D,
        m_Drawing3D, m_Shapes, m_Formulas, m_Prices, m_AliasID;
    qint16 m_ClassID = 0;
    bool m_IstDIN = false;
    QString m_VersionInfo, m_Remarks;
};

class CThicknessSet : public CCatalogSet {
public:
    explicit CThicknessSet(CDbConnection* db = nullptr);
    QString GetDefaultSQL() const override;
    QString GetDefaultSort() const override { return QStringLiteral("MaterialID, Blechdicke"); }
    void OpenMaterial(int materialID);
    bool FindThickness(double t);
    bool FindNextThickness(double& t);
    qint32 m_MaterialID = 0;
    float m_Blechdicke = 0;
    QString m_Bez;
    qint32 m_FalzArt = 0;
    float m_Bord = 0, m_Falz = 0;
    qint16 m_Ausklinkung_Bord = 0, m_Ausklinkung_Falz = 0;
    bool m_xDicke = false;
};

// True when the catalogue's Accessories table holds the id; false on any database error.
bool AccessoryExists(int accessID);

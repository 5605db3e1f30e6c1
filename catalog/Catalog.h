// The part catalogue of a program run: the open catalogue database with its long-lived record
// sets, the choice lists, vocabularies, symbol and value lists, and the small lookups the whole
// program asks. Everything answers empty, zero or negative while the catalogue is closed.
#pragma once
#include "catalog/CatalogProviders.h"
#include "catalog/CatalogSets.h"
#include "script/ScriptEngine.h"
#include "script/ScriptSources.h"
#include <QByteArray>
#include <QHash>
#include <QRect>
#include <QSet>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CChoiceCombo;
class CDbException;
class CEval;
class CFormulaRunner;
class QPainter;
struct CCatalogCaches;
struct SCatPartSymbols;
struct SCatRowValues;
struct SCatAufmass;
struct SCatRule;

// Sum type of a measurement type (stored with every sheet row).
enum SUMTYPE {
    SUM_NONE = 0, SUM_GROUPED = 1, SUM_QUANTITY2 = 2, SUM_QUANTITY3 = 3, SUM_INSULATION = 4, SUM_QUANTITY5 = 5,
    SUM_PIECES = 6, SUM_THICKNESS = 7
};
// Class type of a part as the billing groups use it.
enum PART_TYPE { PT_NONE = 0, PT_DUCT = 1, PT_FITTING = 2 };
struct sqlite3_stmt;

// Kinds of GetEnumerations.
enum CATALOG_PROP {
    CP_FIELDS = 0, CP_TABLES = 1, CP_DEFAULTS = 2, CP_ATTRIBUTES = 3, CP_CONSTANTS = 4, CP_FILTERKEYS = 5
};

// The 2D drawing engine DrawView2D hands a part to; the views register theirs.
class CDraw2DEngine {
public:
    virtual ~CDraw2DEngine() = default;
    virtual void SetMonochrome(bool mono) = 0;
    virtual void SetBackColor(unsigned int colorBGR) = 0;   // 0x00BBGGRR
    virtual void SetSizeFactor(double factor) = 0;
    // Script errors are thrown as CScriptError.
    virtual void Draw(QPainter* dc, const QRect& rect, const QString& script, const QString& symbols,
                      const QString& values) = 0;
};
using Draw2DFactory = std::function<std::unique_ptr<CDraw2DEngine>()>;
void SetDraw2DFactory(Draw2DFactory factory);   // an empty factory: nothing is drawn

// Key state read at the catalogue opening and the structure check. Headless both are false;
// tests inject a state.
bool IsCtrlDown();
bool IsCtrlShiftDown();
bool IsShiftDown();                     // either Shift key (the start-up's layout skip)
void SetKeyStateOverride(int state);   // -1 real keys, else bit 0 Ctrl, bit 1 Shift

// Fires the catalogue events (default: CallHook); tests watch it.
std::function<int(const QString&, intptr_t, void*)>& CatalogHookFn();

class CCatalog : public CScriptLibrarySource, public CScriptGlobalsSource, public CScriptCatalog {
public:
    CCatalog();
    ~CCatalog() override;
    CCatalog(const CCatalog&) = delete;
    CCatalog& operator=(const CCatalog&) = delete;

    bool IsOpen() const;
    // Opens a catalogue file; false when it cannot be opened (the user was told why).
    bool Open(const QString& path);
    // Whether a file can be opened as the catalogue: a file the database engine reads, not
    // damaged, holding the parts table. False after the user was told why (the file named); the
    // file is only read. A catalogue of the database server is not looked at here.
    static bool CheckFile(const QString& path);
    void Close(bool clearBar = false);
    bool ReOpen();

    // The open catalogue connection (null while closed).
    CDbConnection* GetDatabase() const { return m_db.get(); }

    // Script sources.
    bool SetGlobalVars(CEval& eval) override;
    bool SetGlobalVars(CEval* eval) { return eval && SetGlobalVars(*eval); }
    bool FindLibrary(const QString& name, QString& body) override;

    // Linked parts.
    bool HasLinkedParts(bool refresh);
    bool IsLinkedPartID(long teileID);
    long GetLinkedPartID(long verbindID);

    // Choice lists, vocabularies, symbol and value lists.
    bool GetChoices(const QString& key, QString& out, bool textOnly = false, const QString& lang = QString());
    // Refills the box from the choice list of that name.
    void FillChoices(CChoiceCombo* combo, const QString& key);
    QString GetEnumerations(int kind);
    bool GetPartInfo(long teileID, QString& fields, QString& defaults, QString& frames);
    QString MakeSymList(CPartInfo* part);
    QString MakeSymList(long teileID);
    QString MakeDefList(CPartInfo* part);
    QString MakeDefList(long teileID);
    // The value list of a stored sheet row (a record set over Sheet_Data positioned on it).
    QString MakeValueString(CDbRecordset& row, bool full);
    // The same for a stored row given by its columns (the production run reads each row once
    // with a plain query, and the sheet's classes once per sheet); the sheet builds one from a
    // live row. The one builder of value lists.
    QString MakeValueString(const CStoredRow& row, long teileID, bool full) { return MakeStoredValueString(row, teileID, full); }
    QString MakeValueString(const CStoredRow& row, bool full)
    {
        return MakeStoredValueString(row, long(row.Value(QStringLiteral("TeileID")).toLongLong()), full);
    }
    bool SetPartValues(long teileID, const QString& values);
    QString GetValueList() const { return m_values; }
    bool DHK_RulesExist(int druckstufeID);

    // Lookups.
    QString GetConstant(const QString& name);
    QString GetCatalogAttr(const QString& attribute);
    long GetDefaultID(const QString& property) override;
    QString GetAliasID(long teileID, bool withText);
    long GetTeileID(const QString& text);
    QString GetRemarkString();
    // Klassen.Type of the part's class, -1 for an unknown part. No caller here: exported for modules
    // through the host interface; the catalogue's own code reads the type with the part (CalcGroup).
    long GetClassID(long teileID);
    QString GetPartFields(long teileID);
    QString GetPartDescription(long teileID);
    int GetPartFieldsID(long teileID);
    // The measurement column (1 for M1 … 14 for M14) of a part's field: its position in the part's
    // field set, else the lowest position any set gives the name; 0 when no set names it. The
    // column the value lists read the field from.
    int GetFieldPosition(long teileID, const QString& field);
    bool GetColumnInfo(int column, QString& name, QString& alias, QString& caption, bool& used);
    bool GetInsulation(long isolierID, double& thickness) override;
    QString GetProperty(const QString& name, int id);
    void DrawView2D(QPainter* dc, QRect rect, long teileID, long rowID);
    QString GetCurrencySym();
    QString FormatCurrency(double amount);

    // Sets of the open catalogue (null while closed).
    CPartInfo* PartSet() const { return m_parts.get(); }
    CRulesSet* RoundRules() const { return m_roundRules.get(); }
    CRulesSet* PipeRules() const { return m_pipeRules.get(); }
    CFramesSet* FramesSet() const { return m_frames.get(); }
    QString GetTag(int index) const { return index >= 0 && index < 4 ? m_tags[index] : QString(); }
    void SetTag(int index, const QString& text) { if (index >= 0 && index < 4) m_tags[index] = text; }

    // --- providers (not owned; null: the stated default answers) ---
    void SetPerPieceProvider(CPerPieceProvider* p) { m_perPiece = p; }
    void SetStoredRowProvider(CStoredRowProvider* p) { m_storedRows = p; }
    void SetPlateStockProvider(CPlateStockProvider* p) { m_plates = p; }
    void SetEndChooser(CEndChooser* p) { m_endChooser = p; }

    // Forgets every table read of this opening; writers of catalogue tables call it.
    void DropCaches();

    // --- value checks ---
    QString VerifyValue(long teileID, const QString& field, double& value);
    QString VerifyValues(long teileID, QString& firstField, bool collect, bool partOnly);
    QString VerifyFrame(long teileID, int end, double& verbindID);

    // --- rules, sheet thickness and frames ---
    void SetRules(int aufmassID, int druckstufeID, int dichtheitsklassenID);
    int CalcUserRules(long teileID, double& thickness, QString& frames);
    bool CanCalcThickness(int teileID);
    bool CheckThickness(int materialID, double* thickness, bool next);
    // The smallest thickness of the material at or above the given one (two decimals).
    void GetNextThickness(int materialID, double& thickness);
    // The smallest thickness of the material above t + 0.05; 0 when there is none.
    double GetNextLargerThickness(int materialID, double thickness);
    // Whether a thicker plate may replace a missing one; asks once per material and thickness.
    bool ConfirmNextThickness(int materialID, double thickness, double next, bool quiet);
    // Forgets the accepted thicker plates (a new session of the program; tests).
    void ResetNextThicknessAnswers() { m_acceptedNext.clear(); }
    bool CheckRulesExist(const QString& kind, int id, bool& perPiece);
    int GetMaterialID(int druckstufeID);
    // Material.Weight as stored: the density times 10^6; 0 when unknown.
    double GetWeight(int materialID);
    // The density in kg/dm³ (the same number as kg per m² and mm); 0 when unknown. Every user of
    // Material.Weight goes through this and PlateWeight, never through the stored number.
    double GetDensity(int materialID) override;
    // The weight in kg of a plate of that density, its sizes in mm.
    static double PlateWeight(double density, double thickness, double length, double width);
    QString GetFrameSizes(int teileID, int sourceTeileID, const QString& values, int* end, int* frame);

    // --- measurement, billing groups and prices ---
    int GetSumType(int aufmassID);
    int GetReportType(int aufmassID);
    void GetSumLabels(int aufmassID, QString& label1, QString& label2);
    QString GetGroupLengths(int aufmassID);
    QString GetPrtDLL(int aufmassID);
    int CalcFormula(long teileID, int aufmassID, double& value, QString& unit, int count);
    bool CalcGroup(long teileID, int aufmassID, QString& group, int& classType, int& billType, long& largestSide);
    bool CalcPrice(int aufmassID, qint64 rowID, double& price, QString& text);
    bool CalcAccessory(CAccessorySet& row, double& amount, QString& text);
    void CalcCategory(long teileID, QString& text);
    void EvalMacroExpr(long teileID, QString& text);
    bool EvalUserSymbol(const QString& expression, long& result);

    // --- connection, seam, guide-vane, plate and machine lookups ---
    QString GetConnection(long teileID, int end) override;
    bool GetFrame(int verbindID, double& minStraight, double& deduction, double& notchBord, double& notchFalz) override;
    bool GetSeam(int falzID, double thickness, double& bord, double& falz, double& notchBord, double& notchFalz,
                 int& notchWhat) override;
    int DetSeam(int materialID, double thickness, double& bord, double& falz, double& notchBord, double& notchFalz) override;
    bool GetHoleInfo(int leitblechID, double edgeLength, double& count, double& diameter, double& distance) override;
    bool GetHolePos(int leitblechID, double edgeLength, double index, double& position) override;
    bool GetMaxPlate(int materialID, double& thickness, long& length, long& width, bool quiet) override;
    bool IsValidMachine(int machineID);
    bool GetMachineInfo(int machineID, QString& name, long& length, long& width, long& leftMargin, long& bottomMargin,
                        int& nesting, QString& path);
    bool CheckNesting(int machineID, bool& nests);

    // --- formula script layout ---
    static void ReformatMacro(QString& text);
    bool DeleteAllMacros(const QString& name);

    // Index of the first size expression of an end in Anschlüße (E/e two, R/r one, others none), as
    // the end-size lookups and a production run's frames count; the side calculation counts one
    // for an end of another letter.
    static int ConnectionExprIndex(const QString& letters, int end);
    static int ConnectionExprCount(QChar letter);

    // A public call in progress (catalog/CatalogCall.h).
    struct CCall {
        explicit CCall(int& depth) : m_depth(depth) { ++m_depth; }
        ~CCall() { --m_depth; }
        int& m_depth;
    };

private:
    // A database error met in a public call: the outermost call reports it in the error pane
    // (kept in m_sDamage for the checks that answer with a text) and gives its failure answer;
    // false inside a nested call, which passes the error on.
    bool CallFailed(const CDbException& error);
    int m_nCallDepth = 0;
    QString m_sDamage;

    // Rules and sides (private helpers of the rows' calculation).
    bool CalcRules(CPartInfo* part, const QString& values, double& thickness, QString& frames);
    int CalcSides(CPartInfo* part, const QString& values, long sides[3]);
    // No caller: the rules and the billing group take the largest side from CalcSides with the sides.
    int CalcLargestSide(CPartInfo* part, const QString& values);
    // The sides in a context the caller has filled already.
    int CalcSidesIn(CEval& eval, CPartInfo* part, long sides[3]);
    bool IstStueckpreis(long teileID);
    // The globals then the part's symbols with values (order of the measurement), or the reverse.
    void FillContext(CEval& eval, CPartInfo* part, const QString& values, bool globalsFirst);
    // The part's symbols and size expressions, and a row's values read once (see CatalogCache.h).
    const SCatPartSymbols& PartSymbols(CPartInfo* part);
    const SCatRowValues& RowValues(CPartInfo* part, const QString& values);
    const SCatRowValues& CheckValues(CPartInfo* part, const QString& values);   // with the check's reading
    // An evaluator for one calculation of a row: as a new one (PI only, plain angles), but with the
    // statements it compiled for the rows before. Taken from the catalogue's pool for a scope.
    class CRowEval {
    public:
        explicit CRowEval(CCatalog& catalog);
        ~CRowEval();
        CRowEval(const CRowEval&) = delete;
        CRowEval& operator=(const CRowEval&) = delete;
        CEval& operator*() const { return *m_eval; }

    private:
        CCatalog& m_catalog;
        std::unique_ptr<CEval> m_eval;
    };
    void ApplyGlobals(CEval& eval);
    CCatalogCaches& Caches();
    // FindPart that remembers where each part stood while the catalogue file is unchanged.
    bool FindPartCached(long teileID);
    // FindFrame the same way (every row's check asks for its frames).
    bool FindFrameCached(int verbindID);
    // Positions the current measurement type; false when it does not exist.
    bool SelectAufmass(int aufmassID);
    const SCatAufmass* CurrentAufmass();
    // The rule rows SetRules chose (read again after DropCaches); null when there are none.
    const QVector<SCatRule>* CurrentRuleRows();
    // The part's Formulas (prices false) or Prices script loaded into a runner kept for reuse.
    CFormulaRunner& RunnerFor(long teileID, bool prices);
    // Resets a kept runner and gives it the globals, then the part's symbols with values.
    void PrepareRunner(CFormulaRunner& runner, const QString& values);
    QString MakeStoredValueString(const CStoredRow& row, long teileID, bool full);
    // The stored row's values, each as text and as the number SetVars reads from it.
    bool StoredValues(const CStoredRow& row, long teileID, bool full, QStringList& pieces, QVector<double>& numbers);
    // The field's position in a field set ("<fieldsID>:" or "*:" for any set), -1 for none.
    int FieldColumn(const QString& fieldsID, const QString& lowerName);
    long DefaultFrameOf(QChar letter);

    QString LangColumn(const QString& table, const QString& base, const QString& lang) const;
    // True while the catalogue's data and structure are as when the caches were filled; a change
    // (this session's writes, another connection's commit, a schema change) empties the caches.
    bool CachesValid();
    bool ReadChoices(const QString& key, const QString& arg, QString& out, bool textOnly, const QString& lang);
    void CloseSets();

    CPerPieceProvider* m_perPiece = nullptr;
    CStoredRowProvider* m_storedRows = nullptr;
    CPlateStockProvider* m_plates = nullptr;
    CEndChooser* m_endChooser = nullptr;
    std::unique_ptr<CCatalogCaches> m_caches;
    int m_curAufmass = -1;        // index in the cached measurement types; -1 none
    int m_curDruck = -1, m_curDhk = 0;
    bool m_haveCurRules = false;
    QSet<QPair<int, int>> m_acceptedNext;   // (material, thickness in 1/100 mm) accepted this run

    std::unique_ptr<CDbConnection> m_db;
    std::unique_ptr<CPartInfo> m_parts;
    std::unique_ptr<CRulesSet> m_rules, m_roundRules, m_pipeRules;
    std::unique_ptr<CDruckSet> m_druck;
    std::unique_ptr<CFramesSet> m_frames;
    std::unique_ptr<CAufmassSet> m_aufmass;
    std::unique_ptr<CTeileFelder> m_captions;
    std::unique_ptr<CIsolierSet> m_isolier;
    std::unique_ptr<CMaterialSet> m_material;
    std::unique_ptr<CLinkedPartsSet> m_linked;
    std::unique_ptr<CThicknessSet> m_thickness;
    std::unique_ptr<CMachinesSet> m_machines;
    QString m_tags[4];
    QString m_values;
    std::vector<std::unique_ptr<CEval>> m_freeEvals;   // the row evaluators not in use

    // Choice lists, Defaults ids and constants (by language and name), kept while CachesValid().
    struct SChoice { bool ok; QString text; };
    QHash<QString, SChoice> m_choiceCache;
    QHash<QString, long> m_defaultCache;
    QHash<QString, QString> m_constantCache;
    QByteArray m_schema;                      // the catalogue file's schema in the session
    sqlite3_stmt* m_versionStmt = nullptr;    // PRAGMA data_version of that schema
    qint64 m_versionReadMs = -1;              // when it last ran (steady clock)
    qint64 m_stamp[3] = {-1, -1, -1};
};

CCatalog& GetCatalog();

extern bool g_bUpdateLangFields;

// Choice-list id <-> text over GetChoices (the key may carry ":argument"; lang empty: the catalogue's).
QString ResolveID(const QString& key, int id, const QString& lang = QString());
int GetID(const QString& key, const QString& text, const QString& lang = QString());

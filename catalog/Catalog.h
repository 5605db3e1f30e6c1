// The part catalogue of a program run: the open catalogue database with its long-lived record
// sets, the choice lists, vocabularies, symbol and value lists, and the small lookups the whole
// program asks. Everything answers empty, zero or negative while the catalogue is closed.
#pragma once
#include "catalog/CatalogSets.h"
#include "script/ScriptSources.h"
#include <QByteArray>
#include <QHash>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class CEval;
class QPainter;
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
void SetKeyStateOverride(int state);   // -1 real keys, else bit 0 Ctrl, bit 1 Shift

// Fires the catalogue events (default: CallHook); tests watch it.
std::function<int(const QString&, intptr_t, void*)>& CatalogHookFn();

class CCatalog : public CScriptLibrarySource, public CScriptGlobalsSource {
public:
    CCatalog();
    ~CCatalog() override;
    CCatalog(const CCatalog&) = delete;
    CCatalog& operator=(const CCatalog&) = delete;

    bool IsOpen() const;
    bool Open(const QString& path);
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
    QString GetEnumerations(int kind);
    bool GetPartInfo(long teileID, QString& fields, QString& defaults, QString& frames);
    QString MakeSymList(CPartInfo* part);
    QString MakeSymList(long teileID);
    QString MakeDefList(CPartInfo* part);
    QString MakeDefList(long teileID);
    // The value list of a stored sheet row (a record set over Sheet_Data positioned on it).
    QString MakeValueString(CDbRecordset& row, bool full);
    bool SetPartValues(long teileID, const QString& values);
    QString GetValueList() const { return m_values; }
    bool DHK_RulesExist(int druckstufeID);

    // Lookups.
    QString GetConstant(const QString& name);
    QString GetCatalogAttr(const QString& attribute);
    long GetDefaultID(const QString& property);
    QString GetAliasID(long teileID, bool withText);
    long GetTeileID(const QString& text);
    QString GetRemarkString();
    long GetClassID(long teileID);
    QString GetPartFields(long teileID);
    QString GetPartDescription(long teileID);
    int GetPartFieldsID(long teileID);
    bool GetColumnInfo(int column, QString& name, QString& alias, QString& caption, bool& used);
    bool GetInsulation(long isolierID, double& thickness);
    QString GetProperty(const QString& name, int id);
    void DrawView2D(QPainter* dc, QRect rect, long teileID, long rowID);
    QString GetCurrencySym();
    QString FormatCurrency(double amount);

    // Sets of the open catalogue (null while closed).
    CPartInfo* PartSet() const { return m_parts.get(); }
    CRulesSet* RoundRules() const { return m_roundRules.get(); }
    CRulesSet* PipeRules() const { return m_pipeRules.get(); }
    CRulesSet* CurrentRules() const { return m_rules.get(); }
    CDruckSet* PressureSet() const { return m_druck.get(); }
    CFramesSet* FramesSet() const { return m_frames.get(); }
    CAufmassSet* AufmassSet() const { return m_aufmass.get(); }
    CTeileFelder* CaptionSet() const { return m_captions.get(); }
    CIsolierSet* InsulationSet() const { return m_isolier.get(); }
    CMaterialSet* MaterialSet() const { return m_material.get(); }
    CThicknessSet* ThicknessSet() const { return m_thickness.get(); }
    CMachinesSet* MachinesSet() const { return m_machines.get(); }
    QString GetTag(int index) const { return index >= 0 && index < 4 ? m_tags[index] : QString(); }
    void SetTag(int index, const QString& text) { if (index >= 0 && index < 4) m_tags[index] = text; }

    // The frames the rules give a part's ends (comma list); a fixed seam until the rules exist.
    static std::function<QString(CCatalog&, long)>& RulesFramesSeam();

private:
    QString LangColumn(const QString& table, const QString& base, const QString& lang) const;
    // True while the catalogue's data and structure are as when the caches were filled; a change
    // (this session's writes, another connection's commit, a schema change) empties the caches.
    bool CachesValid();
    bool ReadChoices(const QString& key, const QString& arg, QString& out, bool textOnly, const QString& lang);
    void DropCaches();
    QString DefaultFrames(CPartInfo* part);
    void CloseSets();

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

    // Choice lists and Defaults ids, kept while CachesValid().
    struct SChoice { bool ok; QString text; };
    QHash<QString, SChoice> m_choiceCache;
    QHash<QString, long> m_defaultCache;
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

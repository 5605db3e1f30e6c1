// The catalogue record sets.
#include "catalog/CatalogSets.h"
#include "catalog/Catalog.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"

#include <QSet>

namespace {
// Ties catalogue tables to typed record sets: the constructors bind columns to members, some sets
// supply a join as their default SQL, and the finders move a set to a row or narrow it by a
// filter. Names of columns that differ by language pass through L, and through Q as well where
// they go into SQL text. CCatalogSet::Open first opens the set's own connection if it was created
// without one, then runs the query, then lets CheckShorts report stored values that do not fit 16
// bits. Those columns must have been registered with AddShortChecks in the constructor.
QString L(const QString& base) { return MakeLangField(base); }
QString Q(const QString& name) { return QuoteIdentifier(name); }
}

// ---- base -----------------------------------------------------------------------------------

CCatalogSet::CCatalogSet(CDbConnection* db)
    : CCatalogSetConn{}, CDbRecordset(db ? db : (m_ownDb = std::make_unique<CDbConnection>()).get())
{
}

CCatalogSet::~CCatalogSet()
{
    // A connection owned by the set still exists here, because a destructor body runs before the
    // members and bases are destroyed.
    CDbRecordset::Close();
}

// Used only when the set owns its connection; a connection handed to the constructor already has
// its database.
QString CCatalogSet::GetDefaultDBName() const
{
    return g_sDatabaseName;
}

namespace {
// Every catalogue column a set below binds to a 16-bit member: the sets check the stored values at
// Open, the table editor refuses a value outside -32768..32767 before it is stored.
const char* const kShortColumns[][2] = {
    {"Aufmass", "Typ"}, {"Druckstufen", "MaterialID"}, {"Falze", "Bord"}, {"Falze", "Falz"},
    {"Falze", "Was_Ausklinken"}, {"Falze", "Ausklinkung_Bord"}, {"Falze", "Ausklinkung_Falz"},
    {"Verbindungen", "VerbindID"}, {"Verbindungen", "MinGeradeLänge"}, {"Verbindungen", "AbzugVonLänge"},
    {"Verbindungen", "RahmenZugabeA"}, {"Verbindungen", "RahmenZugabeB"}, {"Verbindungen", "Ausklinkung_Bord"},
    {"Verbindungen", "Ausklinkung_Falz"}, {"IsolierArten", "Dicke"}, {"Klassen", "Type"}, {"PrintJobs", "Type"},
    {"PrintJobs", "Copies"}, {"PrintJobs", "Order"}, {"Reports", "ReportID"}, {"Regeln", "BisLaenge"},
    {"TeileFelder", "Position"}, {"Teile", "ClassID"}};
} // namespace

// Table and column must match within the same pair, ignoring case: "teile" with "classid" is
// found, "Teile" with "Dicke" is not.
bool IsCatalogShortColumn(const QString& table, const QString& column)
{
    for (const auto& c : kShortColumns)
        if (table.compare(QString::fromUtf8(c[0]), Qt::CaseInsensitive) == 0
            && column.compare(QString::fromUtf8(c[1]), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Adds one "table, line feed, column" entry for each pair of the table: "Falze" adds five,
// "Druckstufen" one. The comparison is case-sensitive here, so a constructor must spell the table
// as the list does; a name not found adds nothing.
void CCatalogSet::AddShortChecks(const QString& table)
{
    for (const auto& c : kShortColumns)
        if (table == QString::fromUtf8(c[0]))
            m_shortChecks.append(table + QLatin1Char('\n') + QString::fromUtf8(c[1]));
}

void CCatalogSet::CheckShorts()
{
    // Told once per value in a run of the program, however often the sets are opened.
    static QSet<QString> told;
    // Each registered column is queried in the table itself, so the check also covers rows that
    // the set's own filter or join leaves out.
    for (const QString& c : m_shortChecks) {
        const QString table = c.section(QLatin1Char('\n'), 0, 0);
        const QString column = c.section(QLatin1Char('\n'), 1, 1);
        // NULL meets neither comparison and is not reported. The limit keeps a badly filled column
        // from producing more than ten messages in one pass.
        const CDbRows rows = GetDatabase()->Select(
            QStringLiteral("SELECT rowid, %2 FROM %1 WHERE %2 < -32768 OR %2 > 32767 LIMIT 10").arg(Q(table), Q(column)));
        if (rows.IsEmpty())
            continue;
        // The row by its integer key where the table has one (the id the table editor shows).
        QString key = QStringLiteral("rowid");
        // Only the label changes, not the number read above: in SQLite an INTEGER PRIMARY KEY
        // column is another name for rowid.
        for (const CDbFieldInfo& f : GetDatabase()->GetColumns(table))
            if (f.primaryKey && f.kind == EDbFieldKind::Long)
                key = f.name;
        for (int r = 0; r < rows.Count(); ++r) {
            const QString row = QStringLiteral("%1 %2").arg(key, rows.Value(r, 0).toString());
            const QString value = rows.Value(r, 1).toString();
            // The database name and the value are part of the identity, so the same row in another
            // database, or the same row with a different bad value, is reported again.
            const QString id = GetDatabase()->GetName() + QLatin1Char('\n') + c + QLatin1Char('\n') + row + QLatin1Char('\n') + value;
            if (!told.contains(id)) {
                told.insert(id);
                ReportError(FormatStr(60985, table, row, column, value));
            }
        }
    }
}

void CCatalogSet::Open(int type, const QString& source, int options)
{
    // The own connection is opened here and not in the constructor, since a call made there would
    // not reach a derived class's GetDefaultDBName.
    if (m_ownDb && !m_ownDb->IsOpen())
        m_ownDb->Open(GetDefaultDBName());
    // A sort order set by the caller before opening wins over the default one, and it stays in
    // m_strSort for later openings.
    if (m_strSort.isEmpty())
        m_strSort = GetDefaultSort();
    CDbRecordset::Open(type, source, options);
    // Comes last, so bad values are reported but the set is open all the same.
    CheckShorts();
}

// The rows are read anew and may hold other values, so the check is repeated; values already told
// stay silent.
void CCatalogSet::Requery()
{
    CDbRecordset::Requery();
    CheckShorts();
}

// ---- the sets -------------------------------------------------------------------------------

CAccessorySet::CAccessorySet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("TeileID", &m_TeileID);
    BindColumn("AccessID", &m_AccessID);
    BindColumn("Kurz", &m_Kurz);
    // Bound without L, unlike in the other sets, because the query already renames the language
    // column to plain Beschr.
    BindColumn("Beschr", &m_Beschr);
    BindColumn("Einheit", &m_Einheit);
    BindColumn("Condition", &m_Condition);
    BindColumn("Amount_Formula", &m_Amount_Formula);
}

// The left join keeps a formula row whose accessory is missing. AccessID is then NULL too, as it
// is taken from Accessories and not from the formula row.
QString CAccessorySet::GetDefaultSQL() const
{
    return QStringLiteral("SELECT Accessories.AccessID AS AccessID, Accessories_Formulas.TeileID AS TeileID, "
                          "Accessories.Kurz AS Kurz, Accessories.%1 AS Beschr, Accessories.Einheit AS Einheit, "
                          "Accessories_Formulas.Condition AS Condition, "
                          "Accessories_Formulas.Amount_Formula AS Amount_Formula "
                          "FROM Accessories_Formulas LEFT JOIN Accessories "
                          "ON Accessories.AccessID = Accessories_Formulas.AccessID")
        .arg(Q(L("Beschr")));
}

CAufmassSet::CAufmassSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("AufmassID", &m_AufmassID);
    BindColumn("Makro", &m_Makro);
    BindColumn("Gruppen", &m_Gruppen);
    BindColumn(L("Beschr"), &m_Beschr);
    BindColumn("Bedingung", &m_Bedingung);
    BindColumn("Typ", &m_Typ);
    BindColumn("Stueckpreise", &m_Stueckpreise);
    BindColumn("PrintDLL", &m_PrintDLL);
    AddShortChecks("Aufmass");
}

CChecksSet::CChecksSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("Field", &m_Field);
    BindColumn("Expression", &m_Expression);
    BindColumn(L("Message"), &m_Message);
    BindColumn("TeileID", &m_TeileID);
    BindColumn("Default", &m_Default);
}

CDruckSet::CDruckSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("DruckstufeID", &m_DruckstufeID);
    BindColumn(L("Norm"), &m_Norm);
    BindColumn("MaterialID", &m_MaterialID);
    AddShortChecks("Druckstufen");
}

CFalzeSet::CFalzeSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("Bord", &m_Bord);
    BindColumn("Falz", &m_Falz);
    BindColumn("FalzID", &m_FalzID);
    BindColumn(L("Bez"), &m_Bez);
    BindColumn("Ausklinkung_Bord", &m_Ausklinkung_Bord);
    BindColumn("Ausklinkung_Falz", &m_Ausklinkung_Falz);
    BindColumn("Was_Ausklinken", &m_Was_Ausklinken);
    BindColumn("xDicke", &m_xDicke);
    AddShortChecks("Falze");
}

// A set created without a connection opens the catalogue database instead of the one the base
// class names.
QString CFalzeSet::GetDefaultDBName() const { return GetCatalogDatabaseName(); }

// Opens a closed set on first use and leaves it open, so later calls only search. The search
// covers just the rows the set was opened with: a filter set earlier still applies.
bool CFalzeSet::FindSeam(int falzID)
{
    if (!IsOpen())
        Open();
    return FindFirst(QStringLiteral("FalzID = ?"), {falzID});
}

CFertigungsartenSet::CFertigungsartenSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("FertigungsID", &m_FertigungsID);
    BindColumn("Macro", &m_Macro);
    BindColumn(L("Beschr"), &m_Beschr);
    BindColumn("PostProcessor", &m_PostProcessor);
    BindColumn("ScriptVars", &m_ScriptVars);
}

QString CFertigungsartenSet::GetDefaultDBName() const { return GetCatalogDatabaseName(); }

// Narrows the set to one type instead of searching in it. Filter and parameter must be in place
// before Open, which runs the query with them; the result tells whether a row was found.
bool CFertigungsartenSet::OpenType(int fertigungsID)
{
    m_strFilter = QStringLiteral("FertigungsID = ?");
    m_params = {fertigungsID};
    Open();
    return !IsEOF();
}

CFiltersSet::CFiltersSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("FilterID", &m_FilterID);
    BindColumn(L("Filter"), &m_Filter);
    BindColumn("ImportFilter", &m_ImportFilter);
    BindColumn("DLL", &m_DLL);
}

// Works like CFertigungsartenSet::OpenType but asks for a dynaset. Afterwards the set holds only
// rows with this FilterID, so another filter needs another call.
bool CFiltersSet::OpenFilter(int filterID)
{
    m_strFilter = QStringLiteral("FilterID = ?");
    m_params = {filterID};
    Open(dbOpenDynaset);
    return !IsEOF();
}

CFramesSet::CFramesSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn(L("Descr"), &m_Descr);
    BindColumn(L("Bez"), &m_Bez);
    BindColumn(L("Kurz"), &m_Kurz);
    BindColumn("Letter", &m_Letter);
    BindColumn("FrameTypeID", &m_FrameTypeID);
    BindColumn("VerbindID", &m_VerbindID);
    // Names with an umlaut are given as QStringLiteral, which is UTF-16 already and does not
    // depend on how a narrow string is decoded.
    BindColumn(QStringLiteral("MinGeradeLänge"), &m_MinGeradeLaenge);
    BindColumn(QStringLiteral("AbzugVonLänge"), &m_AbzugVonLaenge);
    BindColumn("RahmenZugabeA", &m_RahmenZugabeA);
    BindColumn("RahmenZugabeB", &m_RahmenZugabeB);
    BindColumn("Ausklinkung_Bord", &m_Ausklinkung_Bord);
    BindColumn("Ausklinkung_Falz", &m_Ausklinkung_Falz);
    BindColumn("Gefertigt", &m_Gefertigt);
    BindColumn("Sonder", &m_Sonder);
    BindColumn("Ecken", &m_Ecken);
    // Registers the seven Verbindungen columns of the list. The joined table VerbindTypen has no
    // entry there, so its columns are not checked.
    AddShortChecks("Verbindungen");
}

// Each column is renamed to its bare name, which is the name the constructor binds. The left join
// keeps connections whose FrameTypeID has no row in VerbindTypen; their description and letter are
// then NULL.
QString CFramesSet::GetDefaultSQL() const
{
    return QStringLiteral("SELECT VerbindTypen.%1 AS %1, Verbindungen.%2 AS %2, Verbindungen.%3 AS %3, "
                          "VerbindTypen.Letter AS Letter, Verbindungen.FrameTypeID AS FrameTypeID, "
                          "Verbindungen.VerbindID AS VerbindID, Verbindungen.\"MinGeradeLänge\" AS \"MinGeradeLänge\", "
                          "Verbindungen.\"AbzugVonLänge\" AS \"AbzugVonLänge\", Verbindungen.RahmenZugabeA AS RahmenZugabeA, "
                          "Verbindungen.RahmenZugabeB AS RahmenZugabeB, Verbindungen.Ausklinkung_Bord AS Ausklinkung_Bord, "
                          "Verbindungen.Ausklinkung_Falz AS Ausklinkung_Falz, Verbindungen.Gefertigt AS Gefertigt, "
                          "Verbindungen.Sonder AS Sonder, Verbindungen.Ecken AS Ecken "
                          "FROM Verbindungen LEFT JOIN VerbindTypen ON Verbindungen.FrameTypeID = VerbindTypen.FrameTypeID "
                          "ORDER BY Verbindungen.FrameTypeID, Verbindungen.VerbindID")
        .arg(Q(L("Descr")), Q(L("Bez")), Q(L("Kurz")));
}

// Unlike FindSeam, this does not open the set: on a closed one it returns false, which then says
// nothing about whether the frame exists.
bool CFramesSet::FindFrame(int verbindID)
{
    if (!IsOpen())
        return false;
    return FindFirst(QStringLiteral("VerbindID = ?"), {verbindID});
}

CImportFieldsSet::CImportFieldsSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("FilterID", &m_FilterID);
    BindColumn("Key", &m_Key);
    BindColumn("InternalField", &m_InternalField);
    BindColumn("Assignment", &m_Assignment);
}

CIsolierSet::CIsolierSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("IsolierID", &m_IsolierID);
    BindColumn(L("Bez"), &m_Bez);
    BindColumn("Dicke", &m_Dicke);
    BindColumn(L("Kurz"), &m_Kurz);
    BindColumn("UnitPrice", &m_UnitPrice);
    AddShortChecks("IsolierArten");
}

// Opens the set when needed, as FindSeam does. Check the result before reading the members, since
// false means that no row has this IsolierID.
bool CIsolierSet::FindInsulation(int isolierID)
{
    if (!IsOpen())
        Open();
    return FindFirst(QStringLiteral("IsolierID = ?"), {isolierID});
}

CLinkedPartsSet::CLinkedPartsSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("TeileID", &m_TeileID);
    BindColumn("VerbindID", &m_VerbindID);
}

// The inner join yields only connections that a part refers to through FrameLinkID. A connection
// used by two parts gives two rows, so VerbindID is not unique here.
QString CLinkedPartsSet::GetDefaultSQL() const
{
    return QStringLiteral("SELECT Teile.TeileID AS TeileID, Verbindungen.VerbindID AS VerbindID FROM Verbindungen "
                          "INNER JOIN Teile ON Teile.FrameLinkID = Verbindungen.VerbindID");
}

CMachinesSet::CMachinesSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("MachineID", &m_MachineID);
    BindColumn("Name", &m_Name);
    BindColumn("Length", &m_Length);
    BindColumn("Width", &m_Width);
    BindColumn("LeftMargin", &m_LeftMargin);
    BindColumn("BottomMargin", &m_BottomMargin);
    BindColumn("Path", &m_Path);
    BindColumn("Nesting", &m_Nesting);
}

// The first call on a closed set reads the machines; later calls search that open set, so a
// machine added elsewhere may need a Requery first.
bool CMachinesSet::FindMachine(int machineID)
{
    if (!IsOpen())
        Open();
    return FindFirst(QStringLiteral("MachineID = ?"), {machineID});
}

CMaterialSet::CMaterialSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("MaterialID", &m_MaterialID);
    BindColumn(L("Mat"), &m_Mat);
    BindColumn("Weight", &m_Weight);
}

CPartInfo::CPartInfo(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("Type", &m_Type);
    BindColumn("CalcSurface", &m_CalcSurface);
    BindColumn("Production", &m_Production);
    BindColumn(L("Descr"), &m_Descr);
    BindColumn("FieldsID", &m_FieldsID);
    BindColumn("ClassID", &m_ClassID);
    BindColumn("CalcGauge", &m_CalcGauge);
    BindColumn(L("Kurz"), &m_Kurz);
    BindColumn("TeileID", &m_TeileID);
    BindColumn(L("Bez"), &m_Bez);
    BindColumn("Category", &m_Category);
    BindColumn("Verbindungen", &m_Verbindungen);
    BindColumn(QStringLiteral("Anschlüße"), &m_Anschluesse);
    BindColumn("Felder", &m_Felder);
    BindColumn("Defaults", &m_Defaults);
    BindColumn("Drawing2D", &m_Drawing2D);
    BindColumn("Drawing3D", &m_Drawing3D);
    BindColumn("Shapes", &m_Shapes);
    BindColumn("Formulas", &m_Formulas);
    BindColumn("Prices", &m_Prices);
    BindColumn("AliasID", &m_AliasID);
    BindColumn("IstDIN", &m_IstDIN);
    BindColumn("VersionInfo", &m_VersionInfo);
    BindColumn(L("Remarks"), &m_Remarks);
    // Of the Klassen columns only Type is in the list. The ClassID of table Teile is registered by
    // CTeileSet, not here.
    AddShortChecks("Klassen");
}

// Builds the column list from two tables under the names bound in the constructor. A newly bound
// column has to be added here too, in the loop of the table it comes from.
QString CPartInfo::GetDefaultSQL() const
{
    QStringList cols;
    for (const QString& c : {QStringLiteral("Type"), QStringLiteral("CalcSurface"), QStringLiteral("Production"),
                             L("Descr"), QStringLiteral("FieldsID")})
        cols << QStringLiteral("Klassen.%1 AS %1").arg(Q(c));
    // Both tables have a ClassID, so the table name is needed to keep the column from being
    // ambiguous.
    cols << QStringLiteral("Klassen.ClassID AS ClassID") << QStringLiteral("Klassen.CalcGauge AS CalcGauge");
    for (const QString& c : {L("Kurz"), QStringLiteral("TeileID"), L("Bez"), QStringLiteral("Category"),
                             QStringLiteral("Verbindungen"), QStringLiteral("Anschlüße"), QStringLiteral("Felder"),
                             QStringLiteral("Defaults"), QStringLiteral("Drawing2D"), QStringLiteral("Drawing3D"),
                             QStringLiteral("Shapes"), QStringLiteral("Formulas"), QStringLiteral("Prices"),
                             QStringLiteral("AliasID"), QStringLiteral("IstDIN"), QStringLiteral("VersionInfo"),
                             L("Remarks")})
        cols << QStringLiteral("Teile.%1 AS %1").arg(Q(c));
    // The condition acts as an inner join: a part whose ClassID has no row in Klassen does not
    // appear in this set and cannot be found by FindPart or FindAliasID.
    return QStringLiteral("SELECT ") + cols.join(QStringLiteral(", "))
        + QStringLiteral(" FROM Teile, Klassen WHERE Teile.ClassID = Klassen.ClassID ORDER BY Teile.ClassID, Teile.AliasID");
}

bool CPartInfo::FindPart(long teileID)
{
    if (!IsOpen())
        return false;
    // Skips the search when the set already stands on the part. The BOF and EOF tests come first
    // because m_TeileID belongs to a row only while the set is on one. The row is not read again
    // on this path.
    if (!IsBOF() && !IsEOF() && m_TeileID == teileID)
        return true;
    // QVariant has no constructor for long, hence the conversion to qlonglong.
    return FindFirst(QStringLiteral("TeileID = ?"), {qlonglong(teileID)});
}

// AliasID takes precedence over the short name: if the text is the AliasID of one part and the
// short name of another, the first of these is found. The short name is compared in the current
// language's column only.
bool CPartInfo::FindAliasID(const QString& text)
{
    // Empty text is refused, as it would otherwise match a part with an empty AliasID or short
    // name.
    if (text.isEmpty() || !IsOpen())
        return false;
    if (FindFirst(QStringLiteral("AliasID = ?"), {text}))
        return true;
    return FindFirst(Q(L("Kurz")) + QStringLiteral(" = ?"), {text});
}

CPrintJobsSet::CPrintJobsSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("Name", &m_Name);
    BindColumn("Parameters", &m_Parameters);
    BindColumn(L("Descr"), &m_Descr);
    BindColumn("Type", &m_Type);
    BindColumn("Copies", &m_Copies);
    BindColumn("Order", &m_Order);
    // Registers Type, Copies and Order. Order is an SQL keyword, so the check query relies on
    // CheckShorts passing column names through Q.
    AddShortChecks("PrintJobs");
}

QString CPrintJobsSet::GetDefaultDBName() const { return GetCatalogDatabaseName(); }

CReportsSet::CReportsSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("ReportName", &m_ReportName);
    BindColumn("Comments", &m_Comments);
    BindColumn("ReportID", &m_ReportID);
    BindColumn("Label", &m_Label);
    AddShortChecks("Reports");
}

QString CReportsSet::GetDefaultDBName() const { return GetCatalogDatabaseName(); }

CRulesSet::CRulesSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("DruckstufeID", &m_DruckstufeID);
    BindColumn("BisLaenge", &m_BisLaenge);
    BindColumn("Dicke", &m_Dicke);
    BindColumn("VerbindID", &m_VerbindID);
    // Only BisLaenge is checked for this table; the other three columns are not in the list.
    AddShortChecks("Regeln");
}

CSymbolSet::CSymbolSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("Konstante", &m_Konstante);
    BindColumn(L("Wert"), &m_Wert);
}

// Konstanten is read only for the rows with this one name. The star brings in whichever language
// column L("Wert") names, so the text needs no placeholder.
QString CSymbolSet::GetDefaultSQL() const
{
    return QStringLiteral("SELECT * FROM Konstanten WHERE Konstante = 'Global Script Variable'");
}

CTeileFelder::CTeileFelder(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("Position", &m_Position);
    BindColumn("FieldName", &m_FieldName);
    BindColumn(L("Descr"), &m_Descr);
    BindColumn("Units", &m_Units);
    BindColumn("FieldsID", &m_FieldsID);
    BindColumn("FieldAlias", &m_FieldAlias);
    AddShortChecks("TeileFelder");
}

CTeileSet::CTeileSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn(L("Kurz"), &m_Kurz);
    BindColumn("TeileID", &m_TeileID);
    BindColumn("FrameLinkID", &m_FrameLinkID);
    BindColumn(L("Bez"), &m_Bez);
    BindColumn("Category", &m_Category);
    BindColumn("Verbindungen", &m_Verbindungen);
    BindColumn(QStringLiteral("Anschlüße"), &m_Anschluesse);
    BindColumn("Felder", &m_Felder);
    BindColumn("Defaults", &m_Defaults);
    BindColumn("Drawing2D", &m_Drawing2D);
    BindColumn("Drawing3D", &m_Drawing3D);
    BindColumn("Shapes", &m_Shapes);
    BindColumn("Formulas", &m_Formulas);
    BindColumn("Prices", &m_Prices);
    BindColumn("AliasID", &m_AliasID);
    BindColumn("ClassID", &m_ClassID);
    BindColumn("IstDIN", &m_IstDIN);
    BindColumn("VersionInfo", &m_VersionInfo);
    BindColumn(L("Remarks"), &m_Remarks);
    // Covers ClassID, the one column of Teile in the list.
    AddShortChecks("Teile");
}

// Deletes the part and its child rows in one outer transaction, so the set must stand on the part
// to be deleted.
void CTeileSet::Delete()
{
    CDbConnection* db = GetDatabase();
    // Copied while the set still stands on the row; both child deletes need it.
    const qint32 id = m_TeileID;
    CDbTransaction trans(*db);
    // The child rows go with the part, each in a savepoint of its own: a catalogue that lacks one of
    // the tables, or refuses the delete, keeps those rows and the part is deleted all the same. Only
    // the part row's own delete decides.
    for (const char* table : {"Tests", "Accessories_Formulas"}) {
        try {
            CDbTransaction child(*db);
            db->Execute(QStringLiteral("DELETE FROM %1 WHERE TeileID = ?").arg(QLatin1String(table)), {id});
            // Without this commit the child delete would be undone at the end of the block,
            // although it succeeded.
            child.Commit();
        } catch (const CDbException&) {
        }
    }
    // The base class is named explicitly, as a plain Delete() would call this method again. If it
    // throws, the commit below is not reached and the child rows removed above stay too.
    CDbRecordset::Delete();
    trans.Commit();
}

CThicknessSet::CThicknessSet(CDbConnection* db) : CCatalogSet(db)
{
    BindColumn("MaterialID", &m_MaterialID);
    BindColumn("Blechdicke", &m_Blechdicke);
    BindColumn(L("Bez"), &m_Bez);
    BindColumn("FalzArt", &m_FalzArt);
    BindColumn("Bord", &m_Bord);
    BindColumn("Falz", &m_Falz);
    BindColumn("Ausklinkung_Bord", &m_Ausklinkung_Bord);
    BindColumn("Ausklinkung_Falz", &m_Ausklinkung_Falz);
    BindColumn("xDicke", &m_xDicke);
    // The 16-bit members of this set come from Falze, not from Blechdicken. All five listed Falze
    // columns are checked, including Was_Ausklinken, which is not bound here.
    AddShortChecks("Falze");
}

// Each sheet thickness gets the dimensions of its seam through Falzart = FalzID. The inner join
// leaves out a thickness whose seam is missing from Falze.
QString CThicknessSet::GetDefaultSQL() const
{
    return QStringLiteral("SELECT Blechdicken.MaterialID AS MaterialID, Blechdicken.Blechdicke AS Blechdicke, "
                          "Falze.Bord AS Bord, Falze.Falz AS Falz, Falze.xDicke AS xDicke, "
                          "Falze.Ausklinkung_Bord AS Ausklinkung_Bord, Falze.Ausklinkung_Falz AS Ausklinkung_Falz, "
                          "Blechdicken.Falzart AS Falzart, Falze.%1 AS %1 "
                          "FROM Blechdicken INNER JOIN Falze ON Blechdicken.Falzart = Falze.FalzID")
        .arg(Q(L("Bez")));
}

// Can be called repeatedly to change the material: an open set is queried again with the new
// parameter, a closed one is opened. FindThickness and FindNextThickness then see this material's
// rows only.
void CThicknessSet::OpenMaterial(int materialID)
{
    m_strFilter = QStringLiteral("MaterialID = ?");
    m_params = {materialID};
    if (IsOpen())
        Requery();
    else
        Open();
}

// The tolerance absorbs rounding in stored or entered values: 0.8 finds a stored 0.84 but not 0.9.
// If several rows lie within it, the first in the order of the set is taken, not the nearest.
bool CThicknessSet::FindThickness(double t)
{
    return FindFirst(QStringLiteral("ABS(Blechdicke - ?) < 0.05"), {t});
}

// Finds the first row at or above the rounded value; this is the next larger thickness only if the
// set is sorted by ascending Blechdicke. With 0.75, 0.88 and 1.0 stored, 0.806 becomes 0.81 and
// gives 0.88, while 0.752 becomes 0.75 and gives 0.75.
bool CThicknessSet::FindNextThickness(double& t)
{
    // Two decimals, as the thickness lists are kept; a bound number, never locale text.
    const double rounded = std::round(t * 100.0) / 100.0;
    // The small margin lets a stored value equal to the rounded one pass even if the two differ in
    // their last binary digits.
    if (!FindFirst(QStringLiteral("Blechdicke >= ? - 1e-9"), {rounded}))
        return false;
    // The caller's value changes only on success; after false it still holds what was passed in.
    t = m_Blechdicke;
    return true;
}

// False can also mean that there is no catalogue database or that the query failed, so it does not
// prove that the accessory is missing.
bool AccessoryExists(int accessID)
{
    try {
        CDbConnection* db = GetCatalog().GetDatabase();
        if (!db)
            return false;
        // A missing row comes back as a null value, which is what tells the two cases apart.
        return !db->SelectValue(QStringLiteral("SELECT AccessID FROM Accessories WHERE AccessID = ?"), {accessID}).isNull();
    } catch (const CDbException&) {
        return false;
    }
}

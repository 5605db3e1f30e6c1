// The catalogue's table grids as descriptions over the table-grid core.
#include "catedit/TableGrids.h"

#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/PrinterSettings.h"
#include "catalog/Catalog.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/db/DbConnection.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// Turns each kind of catalogue table into sheet descriptions that the table-grid core reads, edits
// and writes. An Open method fills Desc(i) with table, condition, order, keys and columns and then
// calls LoadSheet(i), so SetSheets has to run before a description is touched and the description
// has to be complete before the load. Later calls refer to columns by their position in that list,
// so its order is part of the contract. Methods without a sheet argument act on the current grid
// sheet, which is why several of them switch it and put it back. Tab handlers generally write the
// pending row before another sheet is shown, and the overridden notifications add drawing, checks,
// deletes and hidden key values.
CTableColumn Col(const QString& field, const QString& caption, int width = -1, int kind = TC_TEXT, int decimals = -1,
                 const QString& choices = QString())
{
    CTableColumn c;
    c.field = field;
    c.caption = caption;
    c.width = width;
    c.kind = kind;
    c.decimals = decimals;
    c.choices = choices;
    return c;
}

// Looks the caption up while the description is built, so a heading keeps the text found then
// until its sheet is described again.
CTableColumn Col(const QString& field, UINT caption, int width = -1, int kind = TC_TEXT, int decimals = -1,
                 const QString& choices = QString())
{
    return Col(field, _str(caption), width, kind, decimals, choices);
}

// A closed catalogue, a missing connection and an empty field name all count as "no such column".
// Callers must therefore work without the column: Defaults stays unordered and Leitbleche falls
// back to its other field name.
bool HasColumn(const QString& table, const QString& field)
{
    CDbConnection* db = GetCatalog().IsOpen() ? GetCatalog().GetDatabase() : nullptr;
    return db && !field.isEmpty() && db->CheckColumn(table, field);
}

} // namespace

// Builds a language column's name only when the catalogue language is three Latin letters: "DEU"
// passes, "DE" or "D1U" gives an empty name. Code that puts the result into SQL text has to test
// for empty first, as Konstanten and Filters do. A column described with an empty name still takes
// its place in the list, so the positions after it do not shift.
QString CatalogLangField(const QString& base)
{
    static const QRegularExpression lang(QStringLiteral("^[A-Za-z]{3}$"));
    return lang.match(g_sCatalogLang).hasMatch() ? MakeLangField(base) : QString();
}

// Fills the numbers, as texts and in the order given, into a message that holds the choice lines.
// The order of the inserts decides which id goes with which text, so it must follow the message
// and not be sorted: Aufmass passes 0, 1, 2, 4, 5, 3, 6, 7.
QString MessageChoices(UINT id, const QList<int>& inserts)
{
    QStringList values;
    for (int v : inserts)
        values << QString::number(v);
    QString text = FormatStr(id, values);
    // Choice lines are split at the line feed alone; a carriage return left in would become part
    // of the last text of its line.
    text.remove(QLatin1Char('\r'));
    return text;
}

// Makes a drop list whose stored id is the shown name itself, sorted without regard to case.
// "b\r\nA" becomes "A\tA\nb\tb\n". Empty lines are dropped, an empty input gives an empty list,
// and a name given twice stays twice.
QString PlainChoices(const QString& names)
{
    QStringList lines = names.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QString out;
    for (QString line : lines) {
        line.remove(QLatin1Char('\r'));
        out += line + QLatin1Char('\t') + line + QLatin1Char('\n');
    }
    return out;
}

// With no catalogue open the list is empty, so a description can be built at any time; its drop
// lists then have no entries.
QString CatalogChoices(const QString& key, bool textOnly)
{
    QString out;
    if (GetCatalog().IsOpen())
        GetCatalog().GetChoices(key, out, textOnly);
    return out;
}

// Takes the part before the first semicolon: "Name;rest" gives "Name", and a text without a
// semicolon comes back whole.
QString ColumnDescName(UINT id)
{
    return _str(id).section(QLatin1Char(';'), 0, 0);
}

// --- the single-table and master-detail grids ---------------------------------------------------

CCatalogTableGrid::CCatalogTableGrid(Kind kind) : m_kind(kind)
{
    // The kinds with details get two sheets, the master rows on 0 and the details of one master
    // row on 1, and tab ids equal to the sheet numbers. OnTabSelected and DescribeDetail rely on
    // these numbers.
    if (IsMasterDetail()) {
        SetSheets(2);
        const UINT masterTitle = kind == Druckstufen ? 10031 : kind == Filters ? 10030 : kind == Material ? 10029 : 10033;
        AddTab(_str(masterTitle), 0);
        // Kept in a member because OnRowChange replaces the tab's title with the current master's
        // text, and Close has to put this one back.
        m_sDetailTitle = kind == Leitbleche ? _str(10082) : QStringLiteral("...");
        AddTab(m_sDetailTitle, 1);
        HighlightTab(0);
    }
}

// Describes sheet 0 afresh at each Open, because the drop lists, the language columns and the
// invoice columns depend on the catalogue and settings of that moment. Starting from an empty
// CTableSheet matters: fields that a kind does not set, such as the condition or the order, would
// otherwise keep their former values.
void CCatalogTableGrid::Describe()
{
    CTableSheet& d = Desc(0);
    d = CTableSheet();
    // The price columns are appended after the others, so the positions of the remaining columns
    // are the same with and without the invoice database.
    const bool inv = g_bInvoiceDB;
    switch (m_kind) {
    case CatalogInfo:
        d.table = QStringLiteral("CatalogInfo");
        d.order = QStringLiteral("Attribute");
        d.cols = {Col("Attribute", 10060, 200, TC_LIST, -1, PlainChoices(GetCatalog().GetEnumerations(CP_ATTRIBUTES))),
                  Col("Value", 10062, 400)};
        break;
    case Konstanten: {
        // Without a usable language the name is empty and no condition is set, so the sheet then
        // lists the constants unfiltered.
        const QString wert = CatalogLangField("Wert");
        d.table = QStringLiteral("Konstanten");
        d.order = QStringLiteral("Konstante");
        // Only the constants with a value in the catalogue's language.
        if (!wert.isEmpty())
            d.where = QuoteIdentifier(wert) + QStringLiteral("<>''");
        d.cols = {Col("Konstante", 10068, 200, TC_LIST, -1, PlainChoices(GetCatalog().GetEnumerations(CP_CONSTANTS))),
                  Col(wert, 10062, 300), Col(CatalogLangField("Remark"), ColumnDescName(10007), 300)};
        break;
    }
    case Aufmass:
        d.table = QStringLiteral("Aufmass");
        d.order = QStringLiteral("AufmassID");
        d.cols = {Col("AufmassID", 10038), Col(CatalogLangField("Beschr"), 10048), Col("Makro", 10042),
                  Col("Stueckpreise", 10278, -1, TC_CHECK), Col("Gruppen", 10049), Col("Bedingung", 10050),
                  Col("Typ", 10051, -1, TC_LIST, -1, MessageChoices(10053, {0, 1, 2, 4, 5, 3, 6, 7})),
                  Col("PrintDLL", 10052)};
        break;
    case Klassen:
        d.table = QStringLiteral("Klassen");
        d.order = QStringLiteral("ClassID");
        d.cols = {Col("ClassID", 10038), Col(CatalogLangField("Descr"), 10037),
                  Col("Type", 10041, -1, TC_LIST, -1, MessageChoices(10039, {0, 1, 2, 3, 4})),
                  Col("CalcSurface", 10042, -1, TC_CHECK),
                  Col("CalcGauge", 10047, -1, TC_LIST, -1, MessageChoices(10043, {2, 4, 3})),
                  Col("FieldsID", 10044, -1, TC_LIST, -1, _str(10045)), Col("Production", 10046, -1, TC_CHECK)};
        break;
    case Verbindungen:
        d.table = QStringLiteral("Verbindungen");
        d.order = QStringLiteral("FrameTypeID, VerbindID");
        d.cols = {Col("VerbindID", 10038), Col(CatalogLangField("Bez"), 10037), Col(CatalogLangField("Kurz"), 10054),
                  Col("FrameTypeID", 10041, -1, TC_LIST, -1, CatalogChoices("verbindtypen")),
                  Col(QString::fromUtf8("MinGeradeLänge"), 10056, -1, TC_RIGHT),
                  Col(QString::fromUtf8("AbzugVonLänge"), 10057, -1, TC_RIGHT),
                  Col("Ausklinkung_Bord", 1254, -1, TC_RIGHT), Col("Ausklinkung_Falz", 1255, -1, TC_RIGHT),
                  Col("RahmenZugabeA", 10058, -1, TC_RIGHT), Col("RahmenZugabeB", 10059, -1, TC_RIGHT),
                  Col("Gefertigt", 1323, -1, TC_CHECK), Col("Sonder", 10055, -1, TC_CHECK), Col("Ecken", 221, -1, TC_CHECK)};
        break;
    case Falze:
        d.table = QStringLiteral("Falze");
        d.order = QStringLiteral("FalzID");
        d.cols = {Col("FalzID", 10038), Col(CatalogLangField("Bez"), 10037), Col("Bord", 10087, -1, TC_RIGHT, 2),
                  Col("Falz", 10088, -1, TC_RIGHT, 2), Col("xDicke", 1397, -1, TC_PLAINCHECK),
                  Col("Ausklinkung_Bord", 1254, -1, TC_RIGHT), Col("Ausklinkung_Falz", 1255, -1, TC_RIGHT),
                  Col("Was_Ausklinken", 1395, -1, TC_LIST, -1, _str(1396))};
        break;
    case Accessories:
        d.table = QStringLiteral("Accessories");
        d.order = QStringLiteral("Kurz");
        d.cols = {Col("AccessID", 10038, 100), Col("Kurz", 10054, 100), Col(CatalogLangField("Beschr"), 10037, 300),
                  Col("Einheit", 10065, 300)};
        // Deleting an accessory takes its formulas in every part along; a renamed id moves nothing.
        d.dependents = {{QStringLiteral("Accessories_Formulas"), QStringLiteral("AccessID")}};
        break;
    case IsolierArten:
        d.table = QStringLiteral("IsolierArten");
        d.cols = {Col("IsolierID", 10038), Col(CatalogLangField("Bez"), 10037), Col(CatalogLangField("Kurz"), 10054),
                  Col("Dicke", 10047, -1, TC_RIGHT)};
        if (inv)
            d.cols << Col("UnitPrice", 1440, -1, TC_RIGHT, 2);
        break;
    case Defaults:
        d.table = QStringLiteral("Defaults");
        // Ordering by a column the table lacks would make the query fail, so the order is set
        // after a look at the table. The name is quoted because TABLE is an SQL keyword.
        if (HasColumn(d.table, "Table"))
            d.order = QStringLiteral("\"Table\"");
        d.cols = {Col("Property", 10060, -1, TC_LIST, -1, PlainChoices(GetCatalog().GetEnumerations(CP_DEFAULTS))),
                  Col("Table", 10061, -1, TC_LIST, -1, PlainChoices(GetCatalog().GetEnumerations(CP_TABLES))),
                  Col("ID", 1317)};
        break;
    case Dichtheitsklassen:
        d.table = QStringLiteral("Dichtheitsklassen");
        d.order = QStringLiteral("DichtheitsklassenID");
        d.cols = {Col("DichtheitsklassenID", 10038), Col(CatalogLangField("Beschr"), 10037),
                  Col("vonDurchmesser", 10080, -1, TC_RIGHT), Col("bisDurchmesser", 10081, -1, TC_RIGHT)};
        if (inv)
            d.cols << Col("Mehrpreis_Prozent", 1442, -1, TC_RIGHT, 2);
        d.dependents = {{QStringLiteral("Regeln"), QStringLiteral("DichtheitsklassenID")}};
        break;
    case Fertigungsarten:
        d.table = QStringLiteral("Fertigungsarten");
        d.cols = {Col("Macro", 10036, 150), Col(CatalogLangField("Beschr"), 10037, 300), Col("PostProcessor", 1251, 300),
                  Col("ScriptVars", 1405, 300)};
        break;
    case Machines:
        d.table = QStringLiteral("Machines");
        d.order = QStringLiteral("MachineID");
        d.cols = {Col("MachineID", 1406), Col("Name", 1407), Col("Length", 10090), Col("Width", 10091),
                  Col("Nesting", 1412, -1, TC_CHECK), Col("LeftMargin", 1408), Col("BottomMargin", 1409), Col("Path", 1410)};
        break;
    case Druckstufen:
        d.table = QStringLiteral("Druckstufen");
        d.order = QStringLiteral("DruckstufeID");
        // DescribeDetail reads this sheet by position: column 0 as the key and column 2 as the
        // material. The extra "-1" line comes ahead of the catalogue's materials and lets a row be
        // stored without a particular one.
        d.cols = {Col("DruckstufeID", 10038), Col(CatalogLangField("Norm"), 10037),
                  Col("MaterialID", 10069, -1, TC_LIST, -1,
                      QStringLiteral("-1\t") + _str(10072) + QLatin1Char('\n') + CatalogChoices("material"))};
        d.dependents = {{QStringLiteral("Regeln"), QStringLiteral("DruckstufeID")}};
        break;
    case Filters: {
        const QString name = CatalogLangField("Filter");
        d.table = QStringLiteral("Filters");
        // The second sort field is added only when there is a language column; otherwise the ORDER
        // BY text would end in an empty name.
        d.order = name.isEmpty() ? QStringLiteral("FilterID") : QStringLiteral("FilterID, ") + QuoteIdentifier(name);
        d.cols = {Col("FilterID", 10038, 80), Col(name, 10037, 200), Col("ImportFilter", 10071, 80, TC_CHECK),
                  Col("DLL", 10052, 250)};
        d.dependents = {{QStringLiteral("ImportFields"), QStringLiteral("FilterID")}};
        break;
    }
    case Material:
        d.table = QStringLiteral("Material");
        d.order = QStringLiteral("MaterialID");
        d.cols = {Col("MaterialID", 10038), Col(CatalogLangField("Mat"), 10069), Col("Weight", 10070, -1, TC_RIGHT)};
        d.dependents = {{QStringLiteral("Blechdicken"), QStringLiteral("MaterialID")}};
        break;
    case Leitbleche:
        d.table = QStringLiteral("LeitblechNormen");
        d.order = QStringLiteral("LeitblechID");
        d.cols = {Col("LeitblechID", 10038), Col(CatalogLangField("Norm"), 10037)};
        d.dependents = {{QStringLiteral("Leitblechanordnungen"), QStringLiteral("LeitblechID")}};
        break;
    }
}

// The detail rows of the shown master key.
void CCatalogTableGrid::DescribeDetail()
{
    CTableSheet& d = Desc(1);
    d = CTableSheet();
    // m_nShown is -1 until a master row has been chosen, and that value then goes into the
    // condition below like any other key.
    const long key = m_nShown;
    switch (m_kind) {
    case Druckstufen: {
        d.table = QStringLiteral("Regeln");
        d.order = QStringLiteral("DichtheitsklassenID, BisLaenge");
        // The pressure class's material and whether it is a round one, from the master row.
        long material = -1;
        // Looks the master row up among the loaded rows of sheet 0 by its key. TextOf names the
        // sheet, so this works whichever sheet is current. An empty material cell, or no matching
        // row, leaves -1.
        for (long r = 0; r < RecordCountOf(0); ++r)
            if (TextOf(0, 0, r).toLong() == key)
                material = TextOf(0, 2, r).isEmpty() ? -1 : TextOf(0, 2, r).toLong();
        // The two default classes compared here decide which list of connections the VerbindID
        // column offers: "verbindungen+:r" for either of them, "verbindungen+:e" for the rest.
        const bool round = key == GetCatalog().GetDefaultID("Druckstufe_Rund") || key == GetCatalog().GetDefaultID("Druckstufe_Rohr");
        CTableColumn dicke = Col("Dicke", 10047, -1, TC_RIGHT, 2);
        // Thicknesses are listed per material: material 3 asks for "blechdicken:3". With -1 or 0
        // there is no such list, and the column stays a typed number with two places.
        if (material > 0) {
            // Texts only: the thickness itself is stored.
            dicke.kind = TC_LIST;
            dicke.choices = PlainChoices(CatalogChoices(QStringLiteral("blechdicken:%1").arg(material), true));
        }
        d.cols = {Col("DichtheitsklassenID", 10073, -1, TC_LIST, -1, CatalogChoices("dichtheitsklassen")),
                  Col("BisLaenge", 10074, -1, TC_RIGHT), dicke,
                  Col("VerbindID", 10075, -1, TC_LIST, -1, CatalogChoices(round ? "verbindungen+:r" : "verbindungen+:e"))};
        d.keyFields = {QStringLiteral("DruckstufeID")};
        break;
    }
    case Filters:
        d.table = QStringLiteral("ImportFields");
        // The name is quoted because KEY is an SQL keyword.
        d.order = QStringLiteral("\"Key\", InternalField");
        d.cols = {Col("Key", 10076, 80), Col("InternalField", 10077, 150), Col("Assignment", 10078, 150)};
        d.keyFields = {QStringLiteral("FilterID")};
        break;
    case Material:
        d.table = QStringLiteral("Blechdicken");
        d.order = QStringLiteral("Blechdicke");
        d.cols = {Col("Blechdicke", 10047, 80, TC_RIGHT, 2), Col("Falzart", 1319, 250, TC_LIST, -1, CatalogChoices("falze"))};
        d.keyFields = {QStringLiteral("MaterialID")};
        break;
    case Leitbleche: {
        d.table = QStringLiteral("Leitblechanordnungen");
        // Catalogues made before the edge length column was named Ab_Kantenlänge call it AbLaenge.
        const QString edge = HasColumn(d.table, QString::fromUtf8("Ab_Kantenlänge")) ? QString::fromUtf8("Ab_Kantenlänge")
                                                                                      : QStringLiteral("AbLaenge");
        d.order = QuoteIdentifier(edge);
        d.cols = {Col(edge, 10083, -1, TC_RIGHT), Col("Anzahl", 10089, -1, TC_RIGHT), Col("Durchmesser", 10084, -1, TC_RIGHT),
                  Col("Abstand", 10085, -1, TC_RIGHT), Col("Positionen", 10086)};
        d.keyFields = {QStringLiteral("LeitblechID")};
        break;
    }
    default: return;
    }
    // Reached only by the kinds that set a key field above; the others have returned. The same key
    // filters the rows and is given to new records, so a new detail stays within the rows shown.
    // For Material with key 7 the condition is MaterialID=? with 7, and a new Blechdicken row gets
    // MaterialID 7.
    d.where = QuoteIdentifier(d.keyFields.value(0)) + QStringLiteral("=?");
    d.whereValues = {qlonglong(key)};
    d.keyValues = {qlonglong(key)};
}

// Closing first resets the chosen and the shown key to -1, so the detail sheet is described for no
// master. The master sheet is loaded before the details because DescribeDetail looks into its
// rows.
void CCatalogTableGrid::Open()
{
    Close();
    Describe();
    if (IsMasterDetail()) {
        HighlightTab(0);
        SetGridSheet(0);
        LoadSheet(0);
        // The detail sheet starts empty: no master row chosen yet.
        DescribeDetail();
        LoadSheet(1);
    } else {
        LoadSheet(0);
    }
    SetGridSheet(0);
    RedrawAll();
}

void CCatalogTableGrid::Close()
{
    CTableGridCore::Close();
    // Equal values tell OnTabSelected that there is nothing to read, so opening the detail tab
    // before a master was chosen runs no query.
    m_nSelected = -1;
    m_nShown = -1;
    if (IsMasterDetail()) {
        SetTabTitle(1, m_sDetailTitle);
        HighlightTab(0);
        SetGridSheet(0);
    }
}

// Notes the master key and puts the row's text on the detail tab, but reads no details: the query
// waits until that tab is opened, so moving through the masters stays cheap. On a row without a
// key, such as the empty row, the last master stays selected.
void CCatalogTableGrid::OnRowChange(long oldRow, long newRow)
{
    CTableGridCore::OnRowChange(oldRow, newRow);
    if (!IsMasterDetail() || GetGridSheet() != 0)
        return;
    const QString key = GetCellText(0, newRow).trimmed();
    if (key.isEmpty())
        return;
    m_nSelected = key.toLong();
    SetTabTitle(1, GetCellText(1, newRow));
}

void CCatalogTableGrid::OnTabSelected(int tabID)
{
    if (!IsMasterDetail())
        return;
    if (tabID == 1) {
        // The master row is written before its details are shown.
        if (GetGridSheet() == 0 && !CommitCurrentRow()) {
            HighlightTab(0);
            return;
        }
        SetGridSheet(1);
        // Details are read again only when another master was chosen. Going from master 5 to its
        // details, back and to the details again finds 5 in both members and keeps the loaded
        // rows; moving to master 6 in between causes a new description and load.
        if (m_nSelected != m_nShown) {
            m_nShown = m_nSelected;
            SetGridSheet(0);
            DescribeDetail();
            SetGridSheet(1);
            LoadSheet(1);
            // Counts the detail queries caused by a tab change; the load in Open is not included.
            ++m_nDetailQueries;
            SetCursorQuiet(0, 0);
        }
    } else {
        // The way back follows the same rule: a refused detail row keeps its sheet current, and
        // the highlight returns to tab 1 to match it.
        if (GetGridSheet() == 1 && !CommitCurrentRow()) {
            HighlightTab(1);
            return;
        }
        SetGridSheet(0);
    }
    RedrawAll();
}

// A detail typed with no master shown would be stored under the key -1 that DescribeDetail put
// into keyValues, so the edit is refused with a message before it starts.
bool CCatalogTableGrid::CanEditSheet(int sheet)
{
    // Details belong to a master row: none chosen, nothing to type into.
    if (IsMasterDetail() && sheet == 1 && m_nShown < 0) {
        Ask(60406, 1156, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

// Grids with details show the engine's text beneath message 10106; the single-table grids keep the
// core's message. The caption is passed through, since it tells a refusal by the database from one
// by the grid.
void CCatalogTableGrid::OnWriteFailed(int sheet, long row, const QString& error, UINT caption)
{
    if (IsMasterDetail())
        Ask(_str(10106) + QStringLiteral("\n\n") + error, caption, MB_OK | MB_ICONWARNING);
    else
        CTableGridCore::OnWriteFailed(sheet, row, error, caption);
}

// Chooses the question by what hangs on the row. Detail rows go without a question here, Aufmass
// rows also touch the part scripts, and the rest go to the core, which handles the dependents
// named in the description.
void CCatalogTableGrid::OnDeleteRow(long row)
{
    if (IsMasterDetail() && GetGridSheet() == 1) {
        DeleteRow(row, false);
        return;
    }
    if (m_kind == Aufmass) {
        // A measurement type with a macro takes the macro out of every part script first.
        const QString macro = GetCellText(ColumnOf(0, QStringLiteral("Makro")), row).remove(QLatin1Char(' '));
        // Spaces were taken out first, so a name of blanks counts as no macro and needs just the
        // ordinary confirmation.
        if (macro.isEmpty()) {
            if (ConfirmDelete(1))
                DeleteRow(row, false);
            return;
        }
        // The order of the conditions matters: the macro is taken out of the scripts only after a
        // Yes, and the row is deleted only when that succeeded. Otherwise the scripts could still
        // name a macro whose row is gone.
        if (Ask(10079, 1156, MB_YESNO | MB_ICONERROR | MB_ESCAPENO) == IDYES && GetCatalog().DeleteAllMacros(macro))
            DeleteRow(row, false);
        return;
    }
    CTableGridCore::OnDeleteRow(row);
}

// Runs after the core has filled the cell and changes only the cell handed out, so GetCellText
// still returns the stored form. Headings and the empty row keep what the core gave them.
void CCatalogTableGrid::OnGetCell(int col, long row, CGridCell* cell)
{
    CTableGridCore::OnGetCell(col, row, cell);
    if (row < 0 || !IsRecordRow(row))
        return;
    switch (m_kind) {
    case CatalogInfo:
        if (col == 1) {
            const QString attr = GetCellText(0, row);
            // Attributes whose names start with Color or Text hold a colour as a decimal number.
            // The low 24 bits become the background: "255" gives 0x0000FF, "-1" gives 0xFFFFFF,
            // and a text that is no number gives 0. The button type set here is what
            // OnCellTypeNotify answers to.
            if (attr.startsWith(QLatin1String("Color")) || attr.startsWith(QLatin1String("Text"))) {
                cell->backRGB = qint64(GetCellText(1, row).toLongLong() & 0xFFFFFF);
                cell->cellType = CGridCell::TypeButton;
            }
        }
        break;
    case Machines:
        // A negative number in these columns is shown as a word: "-1" appears as <default>, while
        // "0" and texts that are not whole numbers stay as they are. Cells of another type are
        // left alone.
        if (col >= 1 && col <= 6 && cell->cellType == CGridCell::TypeNormal) {
            bool ok = false;
            const long v = cell->text.trimmed().toLong(&ok);
            if (ok && v < 0)
                cell->text = QStringLiteral("<default>");
        }
        break;
    case Defaults:
        // The choices for ID depend on the table named in the same row, so they are built per cell
        // and not in the description. The tests on the column count and on the name of column 1
        // make sure that the fixed positions used below still fit the description.
        if (col == 2 && Desc(0).cols.size() == 3 && Desc(0).cols[1].field.compare(QLatin1String("Table"), Qt::CaseInsensitive) == 0) {
            const QString table = GetCellText(1, row);
            if (!table.isEmpty()) {
                cell->cellType = CGridCell::TypeDropList;
                cell->cellTypeEx = 512;
                cell->choices = CatalogChoices(table.toLower());
                // The cell holds the stored id, which is replaced by the text of its line: with
                // the line "3\tabc" a cell "3" shows "abc". An id missing from the list stays
                // visible as the id.
                for (const QString& line : cell->choices.split(QLatin1Char('\n')))
                    if (line.section(QLatin1Char('\t'), 0, 0) == cell->text && line.contains(QLatin1Char('\t')))
                        cell->text = line.section(QLatin1Char('\t'), 1);
            }
        }
        break;
    case Filters:
        // Within one column some rows take a choice and others free text: InternalField offers the
        // list where the row's Key is "parameter" in any case, and stays a typed text elsewhere.
        if (GetGridSheet() == 1 && col == 1 && GetCellText(0, row).compare(QLatin1String("parameter"), Qt::CaseInsensitive) == 0) {
            cell->cellType = CGridCell::TypeDropList;
            cell->cellTypeEx = 512;
            cell->choices = PlainChoices(GetCatalog().GetEnumerations(CP_FILTERKEYS));
        }
        break;
    default: break;
    }
}

// Handles the button of a colour cell and passes other notifications to the core. The stored
// number is the dialog's preset; Cancel, or no dialog being set, leaves the cell unchanged. A
// choice goes in through SetCell as a decimal text, so 0x0000FF is stored as "255". The click
// counts as handled in either case.
int CCatalogTableGrid::OnCellTypeNotify(long typeID, int col, long row, long msg, long param)
{
    if (m_kind != CatalogInfo || typeID != CGridCell::TypeButton || col != 1 || !IsRecordRow(row))
        return CTableGridCore::OnCellTypeNotify(typeID, col, row, msg, param);
    COLORREF color = COLORREF(GetCellText(1, row).toLongLong() & 0xFFFFFF);
    ColorChooser choose = GetColorChooser();
    if (choose && choose(color))
        SetCell(1, row, QString::asprintf("%i", int(color)));
    return 1;
}

// --- group prices ------------------------------------------------------------------------------------

CGroupPricesGrid::CGroupPricesGrid()
{
    // Sheet 0 lists the pairs of AufmassID and MaterialID that have prices, sheet 1 the prices of
    // one pair. The pairs are no records of their own, so sheet 0 is filled by a query and changes
    // only through the rows of sheet 1 or a delete.
    SetSheets(2);
    AddTab(_str(10049), 0);
    AddTab(QStringLiteral("..."), 1);
    HighlightTab(0);
}

void CGroupPricesGrid::LoadPairs()
{
    CTableSheet& d = Desc(0);
    d = CTableSheet();
    d.table = QStringLiteral("Group_Prices");
    // DISTINCT makes one row of a pair however many prices it has. The leading 0 stands ahead of
    // the two visible columns where a row's rowid would be, since a pair made of several records
    // has none of its own.
    d.sql = QStringLiteral("SELECT 0, AufmassID, MaterialID FROM (SELECT DISTINCT AufmassID, MaterialID FROM Group_Prices) "
                           "ORDER BY AufmassID, MaterialID");
    d.cols = {Col("AufmassID", 60750, -1, TC_LIST, -1, CatalogChoices("aufmass")),
              Col("MaterialID", 10029, -1, TC_LIST, -1, CatalogChoices("materialarten"))};
    LoadSheet(0);
}

void CGroupPricesGrid::Open()
{
    Close();
    LoadPairs();
    SetGridSheet(0);
    RedrawAll();
}

void CGroupPricesGrid::Close()
{
    CTableGridCore::Close();
    // The value -1 means "not typed", which is why the code below tests for ids below 0.
    m_nTypedAufmass = m_nTypedMaterial = -1;
    m_nShownAufmass = m_nShownMaterial = -1;
    HighlightTab(0);
    SetGridSheet(0);
}

void CGroupPricesGrid::OnSetCell(int col, long row, CGridCell* cell)
{
    CTableGridCore::OnSetCell(col, row, cell);
    // The empty row of the master takes a new pair.
    if (GetGridSheet() != 0 || row != GetNumberRows() - 1 || IsRecordRow(row))
        return;
    // A typed pair is held in two members and not in a record: it appears in the query only once a
    // price has been stored for it. A text that is not a whole number leaves the earlier value in
    // place.
    bool ok = false;
    const int v = cell->text.trimmed().toInt(&ok);
    if (!ok)
        return;
    (col == 0 ? m_nTypedAufmass : m_nTypedMaterial) = v;
    RedrawRow(row);
}

void CGroupPricesGrid::OnGetCell(int col, long row, CGridCell* cell)
{
    CTableGridCore::OnGetCell(col, row, cell);
    if (GetGridSheet() != 0 || row < 0)
        return;
    // A listed pair stands for all of its price rows, so it cannot be edited in place.
    if (IsRecordRow(row)) {
        cell->readOnly = true;
        return;
    }
    // The typed id is shown through the column's choice list. While it is still -1 the cell keeps
    // what the core put in.
    const int typed = col == 0 ? m_nTypedAufmass : col == 1 ? m_nTypedMaterial : -1;
    if (typed >= 0)
        cell->text = ResolveChoice(Desc(0).cols[col].choices, typed);
    cell->textRGB = 0x0000FF;
}

void CGroupPricesGrid::OnRowChange(long oldRow, long newRow)
{
    CTableGridCore::OnRowChange(oldRow, newRow);
    // A typed pair belongs to the empty row the cursor was on; leaving that row drops it, so it
    // cannot be combined with another row later.
    if (GetGridSheet() == 0)
        m_nTypedAufmass = m_nTypedMaterial = -1;
}

void CGroupPricesGrid::OnTabSelected(int tabID)
{
    // The prices are reachable only with the invoice database. Otherwise, and when the current tab
    // is chosen again, just the highlight is set back to the sheet shown.
    if (tabID == GetGridSheet() || !g_bInvoiceDB) {
        HighlightTab(GetGridSheet());
        return;
    }
    if (tabID == 1) {
        const long row = GetCurrentRow();
        // The ids come from the record row under the cursor, or from the typed pair when the
        // cursor is on the empty row. Half a pair is not enough: with AufmassID 4 typed and the
        // material still -1 the list stays shown.
        int aufmass = m_nTypedAufmass, material = m_nTypedMaterial;
        if (IsRecordRow(row)) {
            aufmass = GetCellText(0, row).toInt();
            material = GetCellText(1, row).toInt();
        }
        if (aufmass < 0 || material < 0) {
            HighlightTab(0);
            return;
        }
        m_nShownAufmass = aufmass;
        m_nShownMaterial = material;
        CTableSheet& d = Desc(1);
        d = CTableSheet();
        d.table = QStringLiteral("Group_Prices");
        d.where = QStringLiteral("AufmassID=? AND MaterialID=?");
        // The pair serves as condition and as key values alike. For 4 and 2 the sheet lists the
        // prices stored under both ids, and a price typed there is written with AufmassID 4 and
        // MaterialID 2. That first price is what makes a new pair exist.
        d.whereValues = {aufmass, material};
        d.order = QStringLiteral("AbrechTyp, AbrechGruppe");
        d.keyFields = {QStringLiteral("AufmassID"), QStringLiteral("MaterialID")};
        d.keyValues = {aufmass, material};
        d.cols = {Col("AbrechTyp", 10041, 80, TC_LIST, -1, MessageChoices(10039, {0, 1, 2, 3, 4})),
                  Col("AbrechGruppe", 1441, 80), Col("GruppenPreis", 1440, 80, TC_RIGHT, 2), Col("Gruppen_Einheit", 10065, 80),
                  Col(CatalogLangField("GruppenBez"), 10037, 400)};
        SetGridSheet(1);
        LoadSheet(1);
        SetCursorQuiet(0, 0);
    } else {
        if (!CommitCurrentRow()) {
            HighlightTab(1);
            return;
        }
        m_nTypedAufmass = m_nTypedMaterial = -1;
        SetGridSheet(0);
        // The list is queried again because the work on the price sheet may have added the first
        // price of a pair or removed its last one.
        LoadPairs();
        SetCursorQuiet(0, 0);
    }
    RedrawAll();
}

// On the price sheet one record goes. On the pair sheet the delete removes all prices of the pair,
// so it is run here by the two ids and not through DeleteRow, which works on a single row.
void CGroupPricesGrid::OnDeleteRow(long row)
{
    if (GetGridSheet() == 1) {
        DeleteRow(row, false);
        return;
    }
    if (Ask(10079, 1156, MB_YESNO | MB_ICONERROR | MB_ESCAPENO) != IDYES)
        return;
    try {
        Database()->Execute(QStringLiteral("DELETE FROM Group_Prices WHERE AufmassID=? AND MaterialID=?"),
                            {GetCellText(0, row).toInt(), GetCellText(1, row).toInt()});
        // Prices held in the catalogue's caches would outlive the deleted rows.
        GetCatalog().DropCaches();
    } catch (const CDbException& e) {
        // After an error the pairs are not read again, so the list and the cursor stay as they
        // were.
        Ask(e.Text(), 10105, MB_OK | MB_ICONERROR);
        return;
    }
    LoadPairs();
    SetCursorQuiet(0, 0);
    RedrawAll();
}

void CGroupPricesGrid::OnWriteFailed(int, long, const QString& error, UINT caption)
{
    Ask(_str(10106) + QStringLiteral("\n\n") + error, caption, MB_OK | MB_ICONWARNING);
}

// --- field sets ----------------------------------------------------------------------------------

CTeileFelderGrid::CTeileFelderGrid()
{
    SetSheets(2);
    AddTab(_str(10066), 0);
    AddTab(_str(10067), 1);
    HighlightTab(0);
}

void CTeileFelderGrid::Open()
{
    Close();
    // Both sheets are views of the same table, FieldsID 1 on sheet 0 and FieldsID 2 on sheet 1.
    // They are read together here, so changing the tab later just shows the other one.
    // OnBeforeWrite uses the same sheet + 1, which keeps a new row in the set it was typed on.
    for (int s = 0; s < 2; ++s) {
        CTableSheet& d = Desc(s);
        d = CTableSheet();
        d.table = QStringLiteral("TeileFelder");
        d.where = QStringLiteral("FieldsID=?");
        d.whereValues = {s + 1};
        d.order = QStringLiteral("Position");
        d.cols = {Col("Position", 10063, 80), Col("FieldName", 10064, 80), Col(CatalogLangField("Descr"), 10037, 200),
                  Col("Units", 10065, 80)};
        LoadSheet(s);
    }
    HighlightTab(0);
    SetGridSheet(0);
    RedrawAll();
}

void CTeileFelderGrid::OnTabSelected(int tabID)
{
    ShowSheetAfterWrite(tabID);
}

void CTeileFelderGrid::OnBeforeWrite(int sheet, long, QVariantMap& values, bool)
{
    // The row belongs to the set it was read from or typed on: a tab chosen meanwhile is already
    // the current one while the row being left is written.
    values.insert(QStringLiteral("FieldsID"), sheet + 1);
}

// --- print jobs ----------------------------------------------------------------------------------

CPrintJobsGrid::CPrintJobsGrid()
{
    SetSheets(8);
    // The first seven captions are the messages 291 to 297; the eighth tab has a fixed text. The
    // tab id equals the sheet index, which ShowSheetAfterWrite is given.
    for (int t = 0; t < 8; ++t)
        AddTab(t < 7 ? _str(UINT(291 + t)) : QStringLiteral("Lieferscheine"), t);
    HighlightTab(0);
}

// Sheet i holds the jobs of Type i + 1: index 0 lists Type 1, index 7 Type 8. OnBeforeWrite stores
// the same number, so a new job is found again under its own tab. The report list differs for
// index 1 alone.
void CPrintJobsGrid::Describe(int index)
{
    CTableSheet& d = Desc(index);
    d = CTableSheet();
    d.table = QStringLiteral("PrintJobs");
    d.where = QStringLiteral("\"Type\"=?");
    d.whereValues = {index + 1};
    d.order = QStringLiteral("\"Order\"");
    d.cols = {Col("Order", 10063, 80), Col(CatalogLangField("Descr"), 10037, 200),
              Col("Name", 10451, 150, TC_LIST, -1, CatalogChoices(index == 1 ? "reports:l" : "reports:r")),
              Col("Parameters", 1356, 150), Col("Copies", 1334, 80)};
}

void CPrintJobsGrid::Open()
{
    // OpenSheet closes a sheet before reading it, so no separate Close is needed ahead of this
    // loop.
    for (int i = 0; i < 8; ++i)
        OpenSheet(i);
    HighlightTab(0);
    SetGridSheet(0);
    RedrawAll();
}

void CPrintJobsGrid::Close()
{
    HighlightTab(0);
    for (int i = 0; i < 8; ++i)
        CloseSheet(i);
    SetGridSheet(0);
}

void CPrintJobsGrid::OpenSheet(int index)
{
    if (index < 0 || index >= 8)
        return;
    // Only this sheet is read again; the others keep their rows.
    CloseSheet(index);
    Describe(index);
    LoadSheet(index);
}

void CPrintJobsGrid::CloseSheet(int index)
{
    UnloadSheet(index);
}

// Reads the job under the cursor and also selects a printer, so calling it changes state outside
// the grid. The Name column is a drop list whose cell text is the stored id, hence the conversion
// to a number; an empty cell gives report 0. Type 1 selects printer 2, type 2 selects printer 3
// and the others printer 0.
void CPrintJobsGrid::GetCurrentJob(int& reportID, QString& description, QString& parameters)
{
    const long row = GetCurrentRow();
    description = GetCellText(1, row);
    reportID = GetCellText(2, row).trimmed().toInt();
    parameters = GetCellText(3, row);
    const int type = GetGridSheet() + 1;
    SelectPrinter(type == 1 ? 2 : type == 2 ? 3 : 0, 0);
}

void CPrintJobsGrid::OnTabSelected(int tabID)
{
    ShowSheetAfterWrite(tabID);
}

void CPrintJobsGrid::OnBeforeWrite(int sheet, long, QVariantMap& values, bool)
{
    values.insert(QStringLiteral("Type"), sheet + 1);
}

// --- reports and script libraries ------------------------------------------------------------------

CTextTableGrid::CTextTableGrid(Kind kind) : m_kind(kind)
{
    // Sheet 0 is the list of records; tab 1 stands for the body text of the current one. That text
    // is not a grid sheet's content: it is kept in m_sBody with a loaded and a modified mark, and
    // m_onShowText tells the owner when to show or hide it.
    SetSheets(2);
    AddTab(_str(kind == Reports ? 10142 : 10268), 0);
    AddTab(QStringLiteral("..."), 1);
    HighlightTab(0);
}

void CTextTableGrid::Open()
{
    Close();
    CTableSheet& d = Desc(0);
    d = CTableSheet();
    if (m_kind == Reports) {
        d.table = QStringLiteral("Reports");
        d.order = QStringLiteral("ReportID");
        d.cols = {Col("ReportID", ColumnDescName(10001), 40), Col("ReportName", 1333, 200),
                  Col("Label", 1357, 80, TC_PLAINCHECK), Col("Comments", 10269, 400)};
    } else {
        d.table = QStringLiteral("Scripts");
        d.cols = {Col("Library", 10270, 150), Col("Comments", 10269, 350)};
    }
    HighlightTab(0);
    SetGridSheet(0);
    LoadSheet(0);
    SetGridSheet(0);
    // Tab 1 carries the current row's name at once.
    OnRowChange(0, GetCurrentRow());
    RedrawAll();
}

void CTextTableGrid::Close()
{
    // Has to come first: saving needs the list row, the report number and the text, which the
    // lines below clear.
    SaveIfModified();
    CTableGridCore::Close();
    m_bLoaded = false;
    m_bModified = false;
    m_sBody.clear();
    m_nReportID = 0;
    m_sReportName.clear();
    SetTabTitle(1, QStringLiteral("..."));
    if (m_onShowText)
        m_onShowText(false);
    HighlightTab(0);
    SetGridSheet(0);
}

QString CTextTableGrid::NameOf(long row) const
{
    return GetCellText(m_kind == Reports ? 1 : 0, row);
}

// The tab title and the report number follow the cursor of the list. The empty row gives number 0,
// which FindRecord takes as no record.
void CTextTableGrid::OnRowChange(long oldRow, long newRow)
{
    CTableGridCore::OnRowChange(oldRow, newRow);
    if (GetGridSheet() != 0)
        return;
    SetTabTitle(1, NameOf(newRow) + QStringLiteral("..."));
    if (m_kind == Reports)
        m_nReportID = GetCellText(0, newRow).trimmed().toInt();
}

// The core goes first because it may refuse the text or replace it; title and number are then
// taken from what is left in it.
bool CTextTableGrid::OnEditFinish(int col, long row, QString& text, bool cancelled)
{
    // What the edit leaves (a refused text is not taken, a key in use gives the old one back).
    if (!CTableGridCore::OnEditFinish(col, row, text, cancelled))
        return false;
    const int nameCol = m_kind == Reports ? 1 : 0;
    if (!cancelled && col == nameCol && row == GetCurrentRow())
        SetTabTitle(1, text + QStringLiteral("..."));
    // The number is taken over as the edit ends, not when the row is written, so that FindRecord
    // looks for the number now in the cell. A text that is no whole number gives 0.
    qint64 id = 0;
    if (!cancelled && m_kind == Reports && col == 0)
        m_nReportID = ParseTypedWhole(text, &id) ? int(id) : 0;
    return true;
}

// Finds the record whose body is edited: a report by m_nReportID, a script by the library name in
// the current row. The name is read from the current grid sheet, so callers switch to sheet 0
// first. Where several records match, the one with the lowest rowid is taken. *rowid is set only
// when true is returned; no database, no match and a database error all give false.
bool CTextTableGrid::FindRecord(qint64* rowid) const
{
    CDbConnection* db = Database();
    if (!db)
        return false;
    try {
        QVariant v;
        if (m_kind == Reports) {
            if (m_nReportID <= 0)
                return false;
            v = db->SelectValue(QStringLiteral("SELECT rowid FROM Reports WHERE ReportID=? ORDER BY rowid"), {m_nReportID});
        } else {
            const QString lib = GetCellText(0, GetCurrentRow());
            if (lib.isEmpty())
                return false;
            v = db->SelectValue(QStringLiteral("SELECT rowid FROM Scripts WHERE Library=? ORDER BY rowid"), {lib});
        }
        if (v.isNull())
            return false;
        *rowid = v.toLongLong();
        return true;
    } catch (const CDbException&) {
        return false;
    }
}

void CTextTableGrid::LoadBody()
{
    CDbConnection* db = Database();
    if (!db || !IsSheetLoaded(0))
        return;
    // The list's pending row first, so that a new record is found.
    const int sheet = GetGridSheet();
    SetGridSheet(0);
    CommitCurrentRow();
    qint64 rowid = 0;
    // Emptied before the lookup, so a record that is not found does not show the text of the one
    // before it.
    m_sBody.clear();
    if (FindRecord(&rowid)) {
        try {
            // For reports the name is read along with the text: SELECT Body, ReportName FROM
            // Reports. For scripts the first insert is empty and the query is SELECT Body FROM
            // Scripts.
            const CDbRows rows = db->Select(QStringLiteral("SELECT Body%1 FROM %2 WHERE rowid=?")
                                                .arg(m_kind == Reports ? QStringLiteral(", ReportName") : QString(),
                                                     m_kind == Reports ? QStringLiteral("Reports") : QStringLiteral("Scripts")),
                                            {rowid});
            if (!rows.IsEmpty()) {
                m_sBody = rows.Value(0, 0).toString();
                if (m_kind == Reports)
                    m_sReportName = rows.Value(0, 1).toString();
            }
        } catch (const CDbException& e) {
            // The text shows empty, and the error pane says why, so that nobody takes it for the body.
            ReportError(e.Text());
        }
    }
    SetGridSheet(sheet);
    m_bLoaded = true;
    m_bModified = false;
}

// Writes the text into the record of the current list row. Nothing loaded or nothing changed
// counts as success, so callers can treat false as "the text is still unsaved". The list row is
// written first, because a new record has no rowid to update until then.
bool CTextTableGrid::SaveBody()
{
    CDbConnection* db = Database();
    if (!db || !m_bLoaded || !m_bModified)
        return true;
    const int sheet = GetGridSheet();
    SetGridSheet(0);
    const bool listWritten = CommitCurrentRow();
    qint64 rowid = 0;
    // Looked up while sheet 0 is still current, and only when the list row was accepted. The
    // former sheet is restored before the result is tested, so a failure does not leave the list
    // current by accident.
    const bool found = listWritten && FindRecord(&rowid);
    SetGridSheet(sheet);
    if (!found)
        return false;
    try {
        db->Execute(QStringLiteral("UPDATE %1 SET Body=? WHERE rowid=?")
                        .arg(m_kind == Reports ? QStringLiteral("Reports") : QStringLiteral("Scripts")),
                    {m_sBody, rowid});
        GetCatalog().DropCaches();
    } catch (const CDbException& e) {
        // The text stays in the editor, still marked as changed.
        Ask(_str(60404).replace(QLatin1String("%1"), e.Text()), 10105, MB_OK | MB_ICONWARNING);
        return false;
    }
    m_bModified = false;
    return true;
}

// Answers whether the caller may go on. Yes saves and returns the result of that; No clears the
// modified mark, gives up the changes and returns true.
bool CTextTableGrid::SaveIfModified()
{
    if (!IsModified())
        return true;
    if (Ask(10018, 1156, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        m_bModified = false;
        return true;
    }
    return SaveBody();
}

void CTextTableGrid::SetBody(const QString& text, bool modified)
{
    m_sBody = text;
    // The mark is only ever added to here: a call with false does not undo an earlier change. It
    // is cleared when the text is saved, read again, given up or closed.
    m_bModified = m_bModified || modified;
}

void CTextTableGrid::GetCurrentReport(int& id, QString& name, QString& parameters) const
{
    id = m_nReportID;
    name = m_sReportName.isEmpty() ? NameOf(GetCurrentRow()) : m_sReportName;
    parameters.clear();
}

// Brings up a script library's text at a line, counted from 1. False means the jump did not
// happen: a grid of reports, a list not loaded, an unknown library, a text that could not be
// saved, or a tab change that was refused. Library names are compared without regard to case.
bool CTextTableGrid::GotoLine(const QString& library, int line)
{
    if (m_kind != Scripts || line <= 0 || !IsSheetLoaded(0))
        return false;
    // The list is sheet 0, also while the text sheet is shown.
    const int shown = GetGridSheet();
    SetGridSheet(0);
    const bool same = GetCellText(0, GetCurrentRow()).compare(library, Qt::CaseInsensitive) == 0;
    if (!same) {
        // Another library: the shown text is offered for saving before its row is left.
        if (shown == 1 && !SaveIfModified()) {
            SetGridSheet(shown);
            return false;
        }
        long found = -1;
        for (long r = 0; r < RecordCount() && found < 0; ++r)
            if (GetCellText(0, r).compare(library, Qt::CaseInsensitive) == 0)
                found = r;
        if (found < 0 || !GotoRow(found)) {
            SetGridSheet(shown);
            return false;
        }
    }
    SetGridSheet(shown);
    // The text of the library shown (read again when the library changed under the text sheet).
    if (shown != 1 || !same)
        SetCurrentTab(1);
    // OnTabSelected can refuse the change, for instance when the list row is not accepted. The
    // line is passed on only when tab and sheet both show the text, so it is not applied to
    // another library's.
    if (GetCurrentTab() != 1 || GetGridSheet() != 1)
        return false;
    if (m_onGotoLine)
        m_onGotoLine(line);
    return true;
}

void CTextTableGrid::OnTabSelected(int tabID)
{
    const int shown = GetGridSheet();
    if (!SaveIfModified()) {
        // The text could not be written: it stays on its tab.
        HighlightTab(shown);
        return;
    }
    if (tabID == 1) {
        if (shown == 0 && !CommitCurrentRow()) {
            HighlightTab(0);
            return;
        }
        // The text is read before the owner is told to show it, so the new body is in place by
        // then. Choosing tab 1 again also comes through here and reads the text anew.
        LoadBody();
        SetGridSheet(1);
        if (m_onShowText)
            m_onShowText(true);
    } else {
        SetGridSheet(0);
        if (m_onShowText)
            m_onShowText(false);
    }
    RedrawAll();
}

// --- a part's checks and accessory formulas ------------------------------------------------------

CPartRowsGrid::CPartRowsGrid(Kind kind, long teileID) : m_kind(kind), m_nTeileID(teileID) {}

bool CPartRowsGrid::OpenPart(long teileID)
{
    // A row still being typed is written before the rows of another part are read; a row the
    // database refuses stays on the grid with its reason shown.
    if (IsLoaded() && !CommitCurrentRow())
        return false;
    Close();
    // Changed only now because OnBeforeWrite puts m_nTeileID into the row being written: the
    // pending row committed above still had to go to the former part.
    m_nTeileID = teileID;
    m_bOpened = true;
    CTableSheet& d = Desc(0);
    d = CTableSheet();
    d.where = QStringLiteral("TeileID=?");
    d.whereValues = {qlonglong(teileID)};
    d.keyFields = {QStringLiteral("TeileID")};
    d.keyValues = {qlonglong(teileID)};
    if (m_kind == Tests) {
        d.table = QStringLiteral("Tests");
        d.order = QStringLiteral("Field");
        // The part's own fields, the sheet's measurement columns and "*" for the whole part.
        m_fields.clear();
        if (CDbConnection* db = Database()) {
            try {
                // Felder is a comma-separated list; spaces are removed before the split, so "A,
                // B,,C" gives A, B and C. A part without fields adds nothing here.
                QString felder = db->SelectValue(QStringLiteral("SELECT Felder FROM Teile WHERE TeileID=?"), {qlonglong(teileID)}).toString();
                felder.remove(QLatin1Char(' '));
                for (const QString& f : felder.split(QLatin1Char(','), Qt::SkipEmptyParts))
                    m_fields << f;
            } catch (const CDbException&) {
                // The grid shows the fixed columns only; its writes report what the database answers.
            }
        }
        for (UINT id : {10004u, 10005u, 10006u})
            m_fields << ColumnDescName(id);
        // The order in which the names are collected does not matter, since PlainChoices sorts
        // them for the drop list.
        m_fields << QStringLiteral("*");
        d.cols = {Col("Field", 1314, 50, TC_LIST, -1, PlainChoices(m_fields.join(QLatin1Char('\n')))),
                  Col("Expression", 1315, 150), Col(CatalogLangField("Message"), 1316, 250), Col("Default", 1317, 100)};
    } else {
        d.table = QStringLiteral("Accessories_Formulas");
        d.order = QStringLiteral("AccessID");
        d.cols = {Col("AccessID", 10054, 80, TC_LIST, -1, CatalogChoices(QString::fromUtf8("zubehör"))),
                  Col("Condition", 10050, 200), Col("Amount_Formula", 306, 200)};
    }
    LoadSheet(0);
    SetGridSheet(0);
    RedrawAll();
    return true;
}

void CPartRowsGrid::OnBeforeWrite(int, long, QVariantMap& values, bool)
{
    values.insert(QStringLiteral("TeileID"), qlonglong(m_nTeileID));
}

// --- the plates in stock ---------------------------------------------------------------------------

CPlatesGrid::CPlatesGrid()
{
    // Other programs write to the same stock. With this set, an update that finds the row changed
    // or gone since it was read is refused and the row is read again, so the other writer's amount
    // is not overwritten.
    m_bGuardedUpdate = true;
}

// Defined here because destroying the owned connection needs the complete CDbConnection type,
// which this source includes.
CPlatesGrid::~CPlatesGrid() = default;

// Opens the production database at first use and keeps the connection for later calls. It is
// stored only after a successful open, so a failed attempt leaves nothing behind and the next call
// tries again. Callers have to expect a null result.
CDbConnection* CPlatesGrid::Database() const
{
    if (!m_pProd) {
        const QString path = GetProdDatabaseName();
        if (path.isEmpty())
            return nullptr;
        auto db = std::make_unique<CDbConnection>();
        try {
            db->Open(path);
        } catch (const CDbException&) {
            return nullptr;
        }
        m_pProd = std::move(db);
    }
    return m_pProd.get();
}

void CPlatesGrid::Open()
{
    Close();
    m_materials.clear();
    // The tab list is asked for again on each pass because DeleteTab changes it.
    while (!GetTabs().isEmpty())
        DeleteTab(GetTabs().first().id);
    // One sheet remains even when there are no materials, so sheet 0 can exist without an entry in
    // m_materials. That is why the methods below compare the sheet with the size of m_materials
    // before indexing it.
    SetSheets(1);
    // Each line "id TAB name" becomes one tab: "3\tabc" gives material 3 named abc. The loop ends
    // at the first line without a tab character, such as the empty piece after the last line feed.
    for (const QString& line : CatalogChoices(QStringLiteral("materialarten")).split(QLatin1Char('\n'))) {
        const int tab = int(line.indexOf(QLatin1Char('\t')));
        if (tab < 0)
            break;
        AddMaterialTab(line.mid(tab + 1), line.left(tab).toInt());
    }
    if (!m_materials.isEmpty()) {
        HighlightTab(0);
        SetGridSheet(0);
    }
    RedrawAll();
}

// Material index, sheet number and tab id are the same number, and the rest of the class depends
// on it. The three are therefore extended together here and not separately.
void CPlatesGrid::AddMaterialTab(const QString& name, int materialID)
{
    SMaterial m;
    m.id = materialID;
    m.name = name;
    m.density = GetCatalog().IsOpen() ? GetCatalog().GetDensity(materialID) : 0;
    const int index = m_materials.size();
    m_materials.append(m);
    // Comes before the reference to the description is taken: growing the sheets may move the
    // stored data and would leave an older reference dangling.
    SetSheets(index + 1);
    AddTab(name, index);
    CTableSheet& d = Desc(index);
    d = CTableSheet();
    d.table = QStringLiteral("Plates");
    d.where = QStringLiteral("MaterialID=?");
    d.whereValues = {materialID};
    d.order = QStringLiteral("Thickness, Length, Width");
    d.keyFields = {QStringLiteral("MaterialID")};
    d.keyValues = {materialID};
    d.cols = {Col("Thickness", 10047, 60, TC_LIST, 2, PlainChoices(CatalogChoices(QStringLiteral("blechdicken:%1").arg(materialID), true))),
              Col("Length", 10090, 100, TC_RIGHT), Col("Width", 10091, 100, TC_RIGHT), Col("Amount", 10089, 60, TC_RIGHT),
              Col("MaterialID", 1137, 80, TC_RIGHT)};
    // Column 4 shows the weight; it is never typed into.
    d.cols[4].readOnly = true;
    LoadSheet(index);
}

// Reads the shown material again and leaves the other sheets as they are.
void CPlatesGrid::Requery()
{
    // A plate still being typed is written first; a refused one stays as typed.
    if (!CommitCurrentRow())
        return;
    const int sheet = GetGridSheet();
    if (sheet < m_materials.size())
        LoadSheet(sheet);
    SetGridSheet(sheet);
    RedrawAll();
}

int CPlatesGrid::CurrentMaterial() const
{
    const int sheet = GetGridSheet();
    return sheet < m_materials.size() ? m_materials[sheet].id : -1;
}

// An empty or unreadable cell counts as 0, so the weights can be computed while a plate is still
// being typed.
double CPlatesGrid::CellNumber(int col, long row) const
{
    double value = 0;
    return ParseTypedNumber(GetCellText(col, row), &value) ? value : 0;
}

// Multiplies the weight of one plate by the amount, taking thickness, length, width and amount
// from columns 0 to 3 of the current sheet. A plate without a readable amount weighs 0, as does
// the empty row.
double CPlatesGrid::RowWeight(long row) const
{
    const int sheet = GetGridSheet();
    if (sheet >= m_materials.size() || !IsRecordRow(row))
        return 0;
    return CCatalog::PlateWeight(m_materials[sheet].density, CellNumber(0, row), CellNumber(1, row), CellNumber(2, row))
           * CellNumber(3, row);
}

// Adds up the record rows of the current sheet at each call. Nothing is cached, so the total drawn
// in the empty row follows the cells.
double CPlatesGrid::TotalWeight() const
{
    double sum = 0;
    for (long r = 0; r < RecordCount(); ++r)
        sum += RowWeight(r);
    return sum;
}

void CPlatesGrid::OnGetCell(int col, long row, CGridCell* cell)
{
    CTableGridCore::OnGetCell(col, row, cell);
    if (row < 0) {
        cell->alignment = CGridCell::AlignRight;
        return;
    }
    if (cell->cellType == CGridCell::TypeNormal)
        cell->alignment = CGridCell::AlignRight;
    const int sheet = GetGridSheet();
    if (sheet >= m_materials.size())
        return;
    if (IsRecordRow(row)) {
        // The check gets a copy by address, so whatever it does to the value does not reach the
        // cell. A thickness it rejects, or a closed catalogue, colours the background; this is a
        // hint and does not block the row.
        double t = CellNumber(0, row);
        if (!GetCatalog().IsOpen() || !GetCatalog().CheckThickness(m_materials[sheet].id, &t, false))
            cell->backRGB = 0x6464FF;
        if (col == 4) {
            cell->text = QString::asprintf("%0.1f", RowWeight(row));
            // The weight is already formatted with one place; -1 keeps it from being formatted
            // once more.
            cell->decimals = -1;
            cell->readOnly = true;
            cell->textRGB = 0xC80000;
        }
    } else if (col == 4) {
        // The weight column of the empty row serves as the total line. Its other cells are blanked
        // apart from the thickness.
        cell->text = QString::asprintf("%0.1f", TotalWeight());
        cell->readOnly = true;
        cell->textRGB = 0xC80000;
    } else if (col != 0) {
        cell->text.clear();
    }
}

void CPlatesGrid::OnTabSelected(int tabID)
{
    ShowSheetAfterWrite(tabID);
}

bool CPlatesGrid::CheckCellText(int sheet, int col, long row, const QString& typed)
{
    // What the stock and the nester take: a thickness above 0, the sides in whole millimetres
    // from 1 to 32767 and an amount (when given; blanks are none) from 0 to 32767, the stock's
    // 16-bit numbers, each by the typed-number rule. Anything else is refused with its reason.
    const auto refuse = [](int caption, const QString& text, int message, int low, int high) {
        Ask(FormatStr(message, _str(caption), text, low, high), 208, MB_OK | MB_ICONERROR);
        return false;
    };
    const QString text = typed.trimmed();
    double value = 0;
    if (col == 0) {
        if (!ParseTypedNumber(text, &value) || value <= 0)
            return refuse(10047, text, 60911, 0, 0);
    } else if (col >= 1 && col <= 3) {
        // Indexed by column minus 1: length and width need a value from 1, the amount may be blank
        // or start at 0. So "0" is refused as a length and accepted as an amount, while 32768 is
        // refused in all three.
        static const struct {
            int caption, low;
            bool required;
        } sides[] = {{10090, 1, true}, {10091, 1, true}, {10089, 0, false}};
        const auto& w = sides[col - 1];
        qint64 n = 0;
        if ((w.required || !text.isEmpty()) && (!ParseTypedWhole(text, &n) || n < w.low || n > 32767))
            return refuse(w.caption, text, 60912, w.low, 32767);
    }
    // The column's own type is still checked by the core, with the text as typed and not the
    // trimmed copy.
    return CTableGridCore::CheckCellText(sheet, col, row, typed);
}

bool CPlatesGrid::CanWriteRow(int sheet, long row, int* col)
{
    // Every cell of the plate, typed or not (a new plate without its width, a stored one another
    // program wrote), must be what the stock takes; the row stays as typed otherwise.
    for (int c = 0; c <= 3; ++c)
        if (!CheckCellText(sheet, c, row, GetCellText(c, row))) {
            *col = c;
            return false;
        }
    // A plate's length is its longer side: swapped before it is written.
    const double length = CellNumber(1, row);
    const double width = CellNumber(2, row);
    if (length < width) {
        // The old length is kept aside because the first store overwrites it: 500 by 1000 becomes
        // 1000 by 500. Swapping before the lookup below also lets it find a stored 1000 by 500 as
        // the same plate.
        const QString l = GetCellText(1, row);
        StoreCellText(1, row, GetCellText(2, row));
        StoreCellText(2, row, l);
        RedrawRow(row);
    }
    // The same plate twice: the stock keeps one row per material, thickness and size.
    CDbConnection* db = Database();
    if (!db || sheet >= m_materials.size())
        return true;
    try {
        // Thicknesses are compared with a margin, as they are fractions: 1.00 and 1.004 count as
        // the same, 1.00 and 1.01 do not. The last condition leaves out the row itself, so that an
        // edited plate does not match its own record; a new row passes 0 there.
        const QVariant n = db->SelectValue(
            QStringLiteral("SELECT COUNT(*) FROM Plates WHERE MaterialID=? AND Length=? AND Width=? AND ABS(Thickness-?)<0.005 AND rowid<>?"),
            {m_materials[sheet].id, qlonglong(CellNumber(1, row)), qlonglong(CellNumber(2, row)), CellNumber(0, row), RowID(row)});
        if (n.toLongLong() > 0) {
            // *col is left unset here because no single cell is at fault, only the combination.
            Ask(10140, 10141, MB_OK | MB_ICONERROR);
            return false;
        }
    } catch (const CDbException&) {
        // Not looked up: the write that follows reports what the database answers.
    }
    return true;
}

void CPlatesGrid::OnBeforeWrite(int sheet, long, QVariantMap& values, bool isNew)
{
    // Column 4 is the MaterialID field shown as the weight: the sheet's material, never the text.
    values.remove(QStringLiteral("MaterialID"));
    // An update leaves the field out altogether, so a stored plate keeps its material.
    if (isNew && sheet < m_materials.size())
        values.insert(QStringLiteral("MaterialID"), m_materials[sheet].id);
}


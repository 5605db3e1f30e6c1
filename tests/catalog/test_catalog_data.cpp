// The demo catalogue as data: references between its tables, the thickness rules, and every
// part's tests, formulas, prices and drawing scripts run the way the program runs them.
#include "CatalogFixture.h"
#include "script/Eval.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"
#include <QRegularExpression>
#include <cmath>

namespace {

// The command words the 2D drawing engine and the shapes view add to the script engine.
const char* const kDraw2DWords[] = {"size", "view", "image", "import", "colors", "pset", "goto", "back",
                                    "width", "color", "backcolor", "text", "print", "join", "box", "pline",
                                    "rline", "circle", "arc", "cintersect", "pget", "intersect", "measure"};
// A word's place in its array is the command code it is registered under, so the order matters as
// much as the spelling: "circle" is code 17 in the 2D list above but 15 here.
const char* const kDraw3DWords[] = {"size", "contrast", "outline", "segmentsize", "offset", "rotate", "hue", "image",
                                    "connect", "clone", "cube", "rect", "frame", "cutout", "endcut", "circle", "cyl",
                                    "cone", "tri", "quad", "poly", "mirror", "setcenter"};
// The nullptr holds place 4 open so that the words after it keep their codes; without it
// "autonotch" would slip from 5 to 4. The loop that registers these words has to skip it.
const char* const kShapesWords[] = {
    "size", "useseam", "usesplit", "seam", nullptr, "autonotch", "notch", "pget", "pset", "goto", "back",
    "label", "text", "print", "join", "box", "pline", "rline", "circle", "arc", "genholes", "hsplit",
    "vsplit", "platesize", "nosplit", "cone", "rsect", "psect", "cintersect", "intersect", "defparts",
    "tag", "pathlength", "machine", "cutout", "import", "accessory", "nest", "rotate", "mirror", "layers",
    "showpart", "poly", "measure", "load", "setparams", "getsize", "draw", "setoption"};

// "getweight material, var": the material's weight per m² and mm (Weight is kept times 10^6).
int FormulaHost(void* user, CScriptEngine* e)
{
    // Every command but "getweight" leaves with 0 and touches neither the database nor a variable.
    if (e->GetCommand() != CMD_GETWEIGHT)
        return 0;
    // The untyped user pointer is the connection RunPartMacro passes to SetCallback; the two
    // places have to change together.
    auto* db = static_cast<CDbConnection*>(user);
    const QVariant w = db->SelectValue(QStringLiteral("SELECT Weight FROM Material WHERE MaterialID = ?"),
                                       {e->GetParamInt(0)});
    // A null would convert to 0 and give a weight of 0 with no hint at the cause, so a missing
    // material becomes a script error instead.
    if (w.isNull())
        throw CScriptError(QStringLiteral("Unknown material"));
    // The second parameter is the name of the variable that receives the result, not a value. A
    // stored 7850000 arrives in the script as 7.85.
    e->SetVar(e->GetParamText(1), w.toDouble() / 1e6);
    return 1;
}

// Names come in script order and as written. Only blanks may stand before the word "macro", so one
// mentioned later in a line is not taken for a definition.
QStringList MacroNames(const QString& script)
{
    QStringList names;
    // MultilineOption lets ^ match at the start of each line; without it only a macro on the first
    // line would be found. Being static, the pattern is built once for all parts.
    static const QRegularExpression re(QStringLiteral("^\\s*macro\\s+(\\w+)"), QRegularExpression::MultilineOption
                                                                                  | QRegularExpression::CaseInsensitiveOption);
    for (auto it = re.globalMatch(script); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

struct CMacroResult {
    double value = 0;
    QString unit;
};

// Runs one macro of a part's script with the part's default values, as the formula runner does.
CMacroResult RunPartMacro(CCatalog& c, long teileID, const QString& script, const QString& macro)
{
    // A new engine for each macro: variables set by one run cannot reach the next, so each macro
    // has to work from the part's default values alone.
    CScriptEngine engine;
    engine.SetCallback(FormulaHost, c.GetDatabase());
    engine.Load(script);
    // The two lists are parallel: the n-th name takes the n-th value.
    engine.SetVars(c.MakeSymList(teileID), c.MakeDefList(teileID));
    engine.RunMacro(macro, true);
    CMacroResult r;
    engine.GetReturnValue(r.value, r.unit);
    return r;
}

} // namespace

// Reads the file through a connection of its own, without opening the catalogue object. In the two
// columns where 0 stands for "no reference", the query leaves 0 out before it looks for the
// target.
TEST_F(CCatalogTest, DemoReferencesResolve)
{
    CDbConnection db;
    db.Open(Path("RiduVez.kdb"));
    // Each query lists the rows whose reference names nothing.
    const struct { const char* what; const char* sql; } orphans[] = {
        {"Teile.ClassID", "SELECT TeileID FROM Teile WHERE ClassID NOT IN (SELECT ClassID FROM Klassen)"},
        {"Teile.FrameLinkID",
         "SELECT TeileID FROM Teile WHERE FrameLinkID <> 0 AND FrameLinkID NOT IN (SELECT VerbindID FROM Verbindungen)"},
        {"Blechdicken.Falzart", "SELECT MaterialID FROM Blechdicken WHERE Falzart NOT IN (SELECT FalzID FROM Falze)"},
        {"Blechdicken.MaterialID", "SELECT MaterialID FROM Blechdicken WHERE MaterialID NOT IN (SELECT MaterialID FROM Material)"},
        {"Regeln.VerbindID", "SELECT BisLaenge FROM Regeln WHERE VerbindID NOT IN (SELECT VerbindID FROM Verbindungen)"},
        {"Regeln.DruckstufeID", "SELECT BisLaenge FROM Regeln WHERE DruckstufeID NOT IN (SELECT DruckstufeID FROM Druckstufen)"},
        {"Regeln.DichtheitsklassenID",
         "SELECT BisLaenge FROM Regeln WHERE DichtheitsklassenID <> 0 AND DichtheitsklassenID NOT IN "
         "(SELECT DichtheitsklassenID FROM Dichtheitsklassen)"},
        {"Verbindungen.FrameTypeID",
         "SELECT VerbindID FROM Verbindungen WHERE FrameTypeID NOT IN (SELECT FrameTypeID FROM VerbindTypen)"},
        {"Tests.TeileID", "SELECT Field FROM Tests WHERE TeileID NOT IN (SELECT TeileID FROM Teile)"},
    };
    for (const auto& o : orphans)
        EXPECT_TRUE(db.Select(QLatin1String(o.sql)).IsEmpty()) << o.what;

    // Each default property with the table and key column its ID must be found in. Several
    // properties may share a table, as four do with Druckstufen.
    const struct { const char* property; const char* table; const char* key; } defaults[] = {
        {"Vorgabe_Aufmass", "Aufmass", "AufmassID"},
        {"Vorgabe_Druckstufe", "Druckstufen", "DruckstufeID"},
        {"Vorgabe_Dichtheitsklasse", "Dichtheitsklassen", "DichtheitsklassenID"},
        {"Vorgabe_Klasse", "Druckstufen", "DruckstufeID"},
        {"Vorgabe_Leitbleche", "LeitblechNormen", "LeitblechID"},
        {"Norm_Material", "Material", "MaterialID"},
        {"Rahmen_Eckig", "Verbindungen", "VerbindID"},
        {"Rahmen_Rund", "Verbindungen", "VerbindID"},
        {"Druckstufe_Rund", "Druckstufen", "DruckstufeID"},
        {"Druckstufe_Rohr", "Druckstufen", "DruckstufeID"},
        {"Default_Machine", "Machines", "MachineID"},
        {"Trenn_Falz", "Falze", "FalzID"},
    };
    for (const auto& d : defaults) {
        const QVariant id = db.SelectValue(QStringLiteral("SELECT ID FROM Defaults WHERE Property = ?"), {d.property});
        // The lookup below needs the id, so a missing property ends the test here.
        ASSERT_FALSE(id.isNull()) << d.property;
        // Table and column names cannot be bound as parameters, so they are put into the text from
        // the constant list above; only the id is bound. A count of 1 also rules out a key that
        // occurs twice.
        EXPECT_EQ(db.SelectValue(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?").arg(d.table, d.key), {id}).toInt(), 1)
            << d.property;
    }
    // Closes the check in the other direction: a property added to the demo without an entry in
    // the list above makes the counts differ.
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Defaults").toInt(), int(std::size(defaults)));
}

// A rule may only ask for a sheet thickness that its material is listed with. The query compares
// within 0.001 because the values are floating point. A rule with an unknown pressure class drops
// out of the join and is reported by DemoReferencesResolve instead.
TEST_F(CCatalogTest, DemoRuleThicknessesExistForTheirMaterial)
{
    CDbConnection db;
    db.Open(Path("RiduVez.kdb"));
    // A pressure class without its own material (-1) takes the standard material.
    const CDbRows missing = db.Select(
        "SELECT r.DruckstufeID, r.BisLaenge, r.Dicke FROM Regeln r JOIN Druckstufen d ON d.DruckstufeID = r.DruckstufeID "
        "WHERE NOT EXISTS (SELECT 1 FROM Blechdicken b WHERE abs(b.Blechdicke - r.Dicke) < 0.001 AND b.MaterialID = "
        "CASE WHEN d.MaterialID > 0 THEN d.MaterialID ELSE (SELECT ID FROM Defaults WHERE Property = 'Norm_Material') END)");
    // One failure for each rule, so a single run shows every gap.
    for (const auto& row : missing.rows)
        ADD_FAILURE() << "class " << row.value(0).toInt() << " up to " << row.value(1).toInt() << ": "
                      << row.value(2).toDouble();
    // An empty rule table would yield no missing rows either; this keeps the test from passing on
    // nothing.
    EXPECT_GT(db.SelectValue("SELECT count(*) FROM Regeln").toInt(), 0);
}

TEST_F(CCatalogTest, DemoClassOneRulesBySize)
{
    ASSERT_TRUE(OpenDemo());
    CRulesSet rules(GetCatalog().GetDatabase());
    // The filter and its parameters have to be set before Open, which reads the rows. The single
    // "?" takes the 1 from m_params, and DichtheitsklassenID = 0 leaves out the rules made for a
    // particular tightness class.
    rules.m_strFilter = QStringLiteral("DruckstufeID = ? AND DichtheitsklassenID = 0");
    rules.m_params = {1};
    rules.Open();
    // The first rule (by BisLaenge) that reaches the largest side.
    auto gauge = [&](int side) {
        // Relies on the rows coming in ascending BisLaenge; in another order a rule for larger
        // ducts could answer first. The limit itself still belongs to the rule: 500 gets 0.6,
        // while 501 passes on to the next one with 0.8.
        for (rules.MoveFirst(); !rules.IsEOF(); rules.MoveNext())
            if (rules.m_BisLaenge >= side)
                return double(rules.m_Dicke);
        // No rule reaches this side. -1 matches no expected thickness, so the comparison below
        // fails and prints the side.
        return -1.0;
    };
    const struct { int side; double dicke; } cases[] = {{400, 0.6}, {500, 0.6}, {501, 0.8}, {1600, 1.0}, {2500, 1.2}};
    for (const auto& k : cases)
        EXPECT_NEAR(gauge(k.side), k.dicke, 1e-6) << k.side;
}

TEST_F(CCatalogTest, DemoPartListsAndTestsAgreeWithDefaults)
{
    ASSERT_TRUE(OpenDemo());
    CCatalog& c = GetCatalog();
    const CDbRows parts = c.GetDatabase()->Select(
        "SELECT TeileID, Felder, Defaults, \"Anschlüße\" FROM Teile ORDER BY TeileID");
    ASSERT_EQ(parts.rows.size(), 15);
    for (const auto& p : parts.rows) {
        const long id = p.value(0).toInt();
        SCOPED_TRACE(id);
        // Names and default values are paired by position, so lists of unequal length would shift
        // or lose values.
        const QStringList fields = p.value(1).toString().split(','), defs = p.value(2).toString().split(',');
        EXPECT_EQ(fields.size(), defs.size());
        CEval eval;
        // One evaluator with the part's default values serves both the connection expressions and
        // the tests below.
        eval.SetVars(c.MakeSymList(id), c.MakeDefList(id));
        // Each comma-separated entry is an expression over the part's symbols and has to give a
        // positive number for the default values.
        for (const QString& a : p.value(3).toString().split(',')) {
            double v = 0;
            EXPECT_NO_THROW(eval.Evaluate(a, v)) << a.toStdString();
            EXPECT_GT(v, 0) << a.toStdString();
        }
        // QVariant has no constructor for long, so the id is widened to a type it takes without
        // ambiguity.
        const CDbRows tests = c.GetDatabase()->Select("SELECT Field, Expression FROM Tests WHERE TeileID = ?", {qlonglong(id)});
        EXPECT_GE(tests.rows.size(), 1);
        bool starTest = false;
        for (const auto& t : tests.rows) {
            starTest = starTest || t.value(0).toString() == "*";
            // 0 is the result of a passed test, so the start value has to be something else;
            // otherwise an expression that throws before it sets v would look passed.
            double v = -1;
            try {
                eval.Evaluate(t.value(1).toString(), v);
            } catch (const CScriptError& e) {
                ADD_FAILURE() << t.value(1).toString().toStdString() << ": " << e.GetErrorText().toStdString();
            }
            EXPECT_EQ(v, 0) << t.value(1).toString().toStdString();
        }
        // At least one of the part's tests must carry "*" as its Field; its place among the rows
        // does not matter.
        EXPECT_TRUE(starTest);
    }
}

TEST_F(CCatalogTest, DemoFormulaAndPriceMacrosRun)
{
    ASSERT_TRUE(OpenDemo());
    CCatalog& c = GetCatalog();
    const CDbRows parts = c.GetDatabase()->Select("SELECT TeileID, Formulas, Prices FROM Teile ORDER BY TeileID");
    for (const auto& p : parts.rows) {
        const long id = p.value(0).toInt();
        // Columns 1 and 2 of the query are Formulas and Prices. Both scripts are held to the same
        // rules: they define Flaeche and Gewicht, and every macro in them gives a positive value.
        for (int col : {1, 2}) {
            const QString script = p.value(col).toString();
            const QStringList macros = MacroNames(script);
            EXPECT_TRUE(macros.contains("Flaeche")) << id;
            EXPECT_TRUE(macros.contains("Gewicht")) << id;
            for (const QString& m : macros) {
                try {
                    const CMacroResult r = RunPartMacro(c, id, script, m);
                    EXPECT_GT(r.value, 0) << id << ' ' << m.toStdString();
                } catch (const CScriptError& e) {
                    // The error is recorded with part and macro and the loop goes on, so one
                    // broken macro does not hide others.
                    ADD_FAILURE() << id << ' ' << m.toStdString() << ": " << e.GetErrorText().toStdString();
                }
            }
        }
    }
    // The straight duct 500 x 300 x 1500: 2.4 m² of galvanised sheet at 7.85 kg per m² and mm.
    const QString formulas = c.GetDatabase()->SelectValue("SELECT Formulas FROM Teile WHERE TeileID = 1").toString();
    // Worked by hand: the girth is 2 * (0.5 + 0.3) = 1.6 m, times 1.5 m of length gives 2.4 m².
    const CMacroResult area = RunPartMacro(c, 1, formulas, "Flaeche");
    EXPECT_NEAR(area.value, 2.4, 1e-9);
    EXPECT_EQ(area.unit, QString::fromUtf8("m²"));
    double dicke = 0;
    CEval eval;
    eval.SetVars(c.MakeSymList(1), c.MakeDefList(1));
    // The thickness is read from the part's defaults, not written here, so the expected weight
    // follows the demo data. At 1.0 mm it would be 2.4 * 1.0 * 7.85 = 18.84 kg.
    ASSERT_TRUE(eval.GetVar("dicke", dicke));
    const CMacroResult weight = RunPartMacro(c, 1, formulas, "Gewicht");
    // "getweight" gives kg per m² and mm (7.85), which the evaluator's six decimals keep exactly.
    EXPECT_NEAR(weight.value, 2.4 * dicke * 7.85, 1e-6);
    EXPECT_EQ(weight.unit, "kg");
}

// The scripts are only loaded here, never run.
TEST_F(CCatalogTest, DemoDrawingScriptsLoadWithTheirCommandWords)
{
    ASSERT_TRUE(OpenDemo());
    const CDbRows parts = GetCatalog().GetDatabase()->Select(
        "SELECT t.TeileID, t.Drawing2D, t.Shapes, t.ClassID, t.Drawing3D, k.Production FROM Teile t "
        "JOIN Klassen k ON k.ClassID = t.ClassID ORDER BY t.TeileID");
    ASSERT_EQ(parts.rows.size(), 15u);
    for (const auto& p : parts.rows) {
        // Values are read by their place in the select: ClassID sits at 3, so Drawing3D is 4 and
        // Production is 5.
        const long id = p.value(0).toInt();
        const QString draw2D = p.value(1).toString(), shapes = p.value(2).toString(), draw3D = p.value(4).toString();
        CScriptEngine e2;
        for (int code = 0; code < int(std::size(kDraw2DWords)); ++code)
            e2.AddCommand(code, QLatin1String(kDraw2DWords[code]));
        EXPECT_FALSE(draw2D.trimmed().isEmpty()) << id;
        try {
            e2.Load(draw2D);
        } catch (const CScriptError& e) {
            ADD_FAILURE() << id << " Drawing2D: " << e.GetErrorText().toStdString();
        }
        // Each kind of script gets its own engine, because the same code stands for different
        // words in the three lists.
        CScriptEngine e3;
        for (int code = 0; code < int(std::size(kDraw3DWords)); ++code)
            e3.AddCommand(code, QLatin1String(kDraw3DWords[code]));
        EXPECT_FALSE(draw3D.trimmed().isEmpty()) << id;
        try {
            e3.Load(draw3D);
        } catch (const CScriptError& e) {
            ADD_FAILURE() << id << " Drawing3D: " << e.GetErrorText().toStdString();
        }
        EXPECT_FALSE(shapes.trimmed().isEmpty()) << id;
        CScriptEngine es;
        for (int code = 0; code < int(std::size(kShapesWords)); ++code)
            if (kShapesWords[code])
                es.AddCommand(code, QLatin1String(kShapesWords[code]));
        // A second spelling that shares the code of "nosplit", which is at place 24 of
        // kShapesWords. The number has to follow if that word ever moves.
        es.AddCommand(24, "nosplits");
        try {
            es.Load(shapes);
        } catch (const CScriptError& e) {
            ADD_FAILURE() << id << " Shapes: " << e.GetErrorText().toStdString();
        }
        // Exactly the parts of a class with production have the production type's macro.
        bool plasma = false;
        // Looks at the loaded statements instead of the text, so the word "Plasma" elsewhere in
        // the script does not count. value(0) gives an empty string for a line without parameters,
        // where an index would be out of range.
        for (const CScriptLine* line : es.GetStatements())
            plasma |= line->m_nCode == CMD_MACRO && line->m_Params.value(0).compare("Plasma", Qt::CaseInsensitive) == 0;
        EXPECT_EQ(plasma, p.value(5).toBool()) << id;
    }
    // The segmented elbow develops its gores with rsect; the round tee, the tapered tee, the
    // lateral branch and the breeches piece are developed by the part-shape modules.
    const QString elbow = GetCatalog().GetDatabase()->SelectValue("SELECT Shapes FROM Teile WHERE TeileID = 9").toString();
    EXPECT_TRUE(elbow.contains("rsect"));
    // The first entry spells out its type so that the list's element type can be deduced; the bare
    // pairs after it are converted to it.
    for (const auto& [id, module] : {std::pair<int, const char*>{10, "load Branchfold"}, {13, "load Conifold"},
                                     {14, "load Branchfold"}, {15, "load Branchfold"}}) {
        const QString shapes = GetCatalog().GetDatabase()->SelectValue(QStringLiteral("SELECT Shapes FROM Teile WHERE TeileID = %1").arg(id)).toString();
        EXPECT_TRUE(shapes.contains(QLatin1String(module))) << id;
    }
}
